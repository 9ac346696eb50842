#pragma once
// A TCP device played by the test itself: a server in a thread of its own
// that answers each request from a table (or a function), and can be told to
// misbehave. Because it has its own thread it answers while the code under
// test blocks the test's event loop waiting for a reply.
//
//   tarntest::ScriptedPeer peer;                        // 127.0.0.1, a free port
//   tarntest::ScriptedPeer device(own, 102);            // own: a LoopbackAddress
//   peer.setLineMode("\r");                             // a request ends with "\r"
//   peer.setReply("$01M", "!01ABC-588\r");              // table: request text -> reply bytes
//   peer.setResponder([](const QByteArray &r) { ... }); // for requests not in the table
//   QVERIFY(peer.start());
//   ... code under test connects to peer.port() ...
//   QVERIFY(peer.waitForRequests("@01", 3));
//   peer.setFault(ScriptedPeer::Fault::Silent, "@01");  // from now on no reply to "@01..."
//   peer.setFault(ScriptedPeer::Fault::DropMidReply, "", 1);  // the next request only
//   peer.setRefusing(true);                             // links closed, connections refused
//   peer.send("[D05:POSITION:0123]");                    // unasked bytes to every open link
//
// Requests are cut out of the byte stream by the framer: raw mode (each chunk
// read is one request), line mode (up to and including an end mark), or a
// function of the test's own for binary protocols. Every request is logged
// with its exact bytes, its text (line mode: without the end mark) and the
// milliseconds since the peer was made.
//
// The reply to a request is the table's entry for its text, else what the
// responder returns; an empty reply sends nothing. The responder runs in the
// peer's thread: whatever it shares with the test needs a lock. It is called
// for every request, also when a fault then changes what is sent.
#include <QByteArray>
#include <QHostAddress>
#include <QVector>
#include <functional>
#include <memory>

namespace tarntest {

class LoopbackAddress;

class ScriptedPeer
{
public:
    enum class Fault {
        Silent,          // no reply
        Garbage,         // garbage() in place of the reply
        Split,           // the reply in two parts, splitGap() ms apart
        Trickle,         // no reply; trickleBytes() one byte every trickleEvery() ms,
                         // round and round, until the link closes or clearFaults()
        DropBeforeReply, // the link is closed, no reply
        DropMidReply,    // the first half of the reply, then after splitGap() ms the link is closed
        Late,            // the whole reply, lateMs() ms after the request
    };

    struct Request
    {
        QByteArray bytes; // exactly as received
        QByteArray text;  // line mode: without the end mark; otherwise the bytes
        qint64 ms = 0;    // milliseconds from the peer's making
        int link = 0;     // which connection (1, 2, ... in the order accepted)
    };

    // Length of the first complete request at the start of pending, 0 when
    // more bytes are needed.
    using Framer = std::function<int(const QByteArray &pending)>;
    // The reply to a request (its text); empty for none. Runs in the peer's thread.
    using Responder = std::function<QByteArray(const QByteArray &request)>;

    // Listens on host (a loopback address) at port; port 0 takes a free one.
    explicit ScriptedPeer(const QHostAddress &host = QHostAddress(QHostAddress::LocalHost), quint16 port = 0);
    // Listens at port on own's address, or on another that own draws when
    // the port is taken there (listenOnOwnAddress); own outlives the peer.
    ScriptedPeer(LoopbackAddress &own, quint16 port);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer &) = delete;
    ScriptedPeer &operator=(const ScriptedPeer &) = delete;

    // Framing (raw mode until set).
    void setRawMode();
    void setLineMode(const QByteArray &endMark = QByteArrayLiteral("\n"));
    void setFramer(const Framer &framer);

    // Answers.
    void setReply(const QByteArray &request, const QByteArray &reply);
    void removeReply(const QByteArray &request);
    void setResponder(const Responder &responder);

    // Faults: requests whose text starts with prefix (every request for an
    // empty prefix) meet the fault, times times (-1: until cleared). The
    // newest matching fault wins.
    void setFault(Fault fault, const QByteArray &prefix = QByteArray(), int times = -1);
    // Ends every fault, a running trickle included.
    void clearFaults();
    // Fault::Garbage sends these bytes; by default some bytes that no text
    // protocol takes, followed by the end mark in line mode.
    void setGarbage(const QByteArray &bytes);
    void setSplitGap(int ms);                                 // 30 by default
    void setTrickle(const QByteArray &bytes, int everyMs);    // "0", 10 ms by default
    void setLateMs(int ms);                                   // 300 by default

    // Starts the thread and listens; false when the address is taken (on an
    // address of its own: when no address could be had).
    bool start();
    // Closes every link and the server and ends the thread (also done by the destructor).
    void stop();
    QHostAddress host() const;
    quint16 port() const;

    // While refusing, the server does not listen (connections are refused)
    // and the links open at the call are closed. Done when the call returns.
    void setRefusing(bool refusing);
    // Closes the links open now; done when the call returns.
    void dropLinks();
    // Writes bytes, unasked, to every link open now (a device that reports
    // by itself); written when the call returns. Returns the number of links.
    int send(const QByteArray &bytes);

    // Links: accepted so far, ended so far (by either side), open now.
    int connectionCount() const;
    int disconnectionCount() const;
    int openLinks() const;
    bool waitForConnections(int count, int timeoutMs = 5000) const;
    bool waitForDisconnections(int count, int timeoutMs = 5000) const;
    // When each link was accepted (milliseconds from the peer's making, the
    // clock of Request::ms), in the order accepted.
    QVector<qint64> connectionTimes() const;

    // The request log since the last clearRequests().
    QVector<Request> requests() const;
    // Requests whose text starts with prefix (all for an empty prefix).
    QVector<Request> requests(const QByteArray &prefix) const;
    int requestCount(const QByteArray &prefix = QByteArray()) const;
    // Spins the event loop until count requests start with prefix.
    bool waitForRequests(const QByteArray &prefix, int count = 1, int timeoutMs = 5000) const;
    void clearRequests();
    // Milliseconds since the peer was made (the clock of Request::ms).
    qint64 elapsedMs() const;

    struct Shared;

private:
    bool listenOnHost();

    std::unique_ptr<Shared> m_shared;
};

} // namespace tarntest
