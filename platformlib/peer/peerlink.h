#pragma once
// One TCP link to a peer computer, living in the peer-link thread: framing,
// handshake (with challenge-response when a shared key is set), heartbeats,
// bounded reading and a bounded send backlog. Only sendDirect() runs in
// other threads (a sending thread, while the link's gate is open).
#include "peerwire.h"
#include "platform_global.h"

#include <QElapsedTimer>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <QVarLengthArray>

#include <deque>
#include <functional>
#include <vector>

class QSocketNotifier;
class QTcpSocket;

class PLATFORM_EXPORT PeerLink : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        quint64 node = 0;     // this process's node id
        QByteArray key;       // shared key; empty: links are not authenticated
        int heartbeatMs = 1000;
        int silenceMs = 4000; // a link that hears nothing this long is dropped
        int handshakeMs = 5000;
        qint64 maxBacklog = 32 * 1024 * 1024;
        // Above this many unsent bytes, changes wait in the link, each name's
        // pending changes merged into one content, until the peer has read:
        // holdAbove for a peer that has taken nothing for readingMs, else
        // holdAboveReading (a peer that reads, a burst ahead of it).
        qint64 holdAbove = 1024 * 1024;
        qint64 holdAboveReading = 16 * 1024 * 1024;
        int readingMs = 250;
        // The two memory bounds, smaller in tests: received bytes not yet
        // handled, of all links of the process, above which this link stops
        // reading; parts held per name (at least 2).
        qint64 maxPending = MaxPending;
        int maxHeldParts = MaxHeldParts;
    };

    // Takes the socket. An outgoing link's socket is still connecting; an
    // incoming one is connected.
    PeerLink(QTcpSocket *socket, bool outgoing, const Settings &settings, QObject *parent = nullptr);
    ~PeerLink() override;

    int id() const { return m_id; }
    int descriptor() const { return m_descriptor; }
    bool outgoing() const { return m_outgoing; }
    bool isUp() const { return m_up; }
    bool isClosed() const { return m_closed; }
    quint64 remoteNode() const { return m_remoteNode; }
    QString peerText() const;

    void send(const QByteArray &frame);
    // Like send(), but the frame only collects in the link until flush(),
    // which sends what collected off at once, straight from where the
    // frames lie when the socket holds nothing unsent: they must stay
    // unchanged until then.
    void queue(const char *frame, int size);
    void flush();
    // While a link that is up holds nothing unsent, frames may go to the
    // kernel from any thread (PeerLinkManager::post), under the gate's lock:
    // the link opens its gate then, and closes it before it writes anything
    // itself or ends. Closing hands back what such a writer left: the bytes
    // of a frame the kernel took only in part (they go first), and how long
    // ago the kernel last took a frame that way (-1: never).
    struct GateClosed
    {
        QByteArray rest;
        qint64 sinceMs = -1;
    };
    using Gate = std::function<void(PeerLink *link, bool open, GateClosed *closed)>;
    void setGate(Gate gate) { m_gate = std::move(gate); }
    // Closes the gate if it is open, and sends what a writer left first.
    void closeGate();
    // Any thread, under the gate's lock, with the gate open: one whole
    // frame to the kernel, without waiting. Returns the bytes the kernel
    // took (-1: none, errno set).
    static qint64 sendDirect(int descriptor, const char *frame, int size);
    // Closes the link; a non-empty error is reported through failure().
    void close(const QString &reason, const QString &error = QString());
    // Closes a link that another link to the same computer replaces: the
    // peer is told so (a farewell) and ends it quietly too.
    void retire();

    // Data frames (updates, resets, snapshots) written and read by all links
    // of the process.
    // Links of the process still in their handshake (connecting, greeting,
    // proving): while there are none, no link is about to be replaced.
    static int handshaking();
    static quint64 dataFramesSent();
    static quint64 dataFramesReceived();
    // Data frames that waited for a slow peer and were merged, all links.
    static quint64 dataFramesHeld();

    // Received messages not yet handled by the bus side, in bytes. Above
    // MaxPending the links stop reading, so a fast peer is slowed down by
    // TCP instead of filling this process's memory.
    static constexpr qint64 MaxPending = 64 * 1024 * 1024;
    static constexpr qint64 ReadBufferSize = 1024 * 1024;
    static constexpr qint64 ReadChunk = 64 * 1024;
    // The read chunk of a link that is up, and of one in its handshake;
    // chunks kept for use again, per link.
    static constexpr int ChunkSize = 128 * 1024;
    static constexpr int HandshakeChunkSize = 256;
    static constexpr size_t SpareChunks = 8;
    // Queued frames go off at the latest once this many bytes collected.
    static constexpr qint64 WriteChunk = 256 * 1024;
    // What the kernel does not take at once waits in blocks of this size,
    // a few of them kept for use again.
    static constexpr int OutBlockSize = 256 * 1024;
    static constexpr size_t SpareOutBlocks = 4;
    static qint64 pendingBytes();
    // The bus side has taken a message out.
    static void handled(const PeerMessage &message);

    // The proof one side sends: HMAC-SHA256 over its role ('D' dialling,
    // 'A' answering), both challenges and both node ids, the dialling side's
    // first. The answering side proves itself only once the dialling side
    // has, so no computer ever proves anything for a caller without the key.
    enum Role : char { Dialling = 'D', Answering = 'A' };
    static QByteArray proof(const QByteArray &key, Role role, const QByteArray &diallerNonce,
                            const QByteArray &answererNonce, quint64 diallerNode, quint64 answererNode);
    // Bytes of the socket's read buffer while the handshake runs.
    static constexpr qint64 HandshakeReadBufferSize = 4096;

signals:
    void up(PeerLink *link);
    void down(PeerLink *link, QString reason);
    // The frames one read brought, in the order they came: all but the
    // link's own (greetings, proofs, heartbeats, farewells), checked.
    void received(PeerLink *link, const PeerFrames &frames);
    void failure(QString text);

private:
    void onConnected();
    void onReadyRead();
    void takeFrames();
    // Hands on what was received so far.
    void deliver();
    // Makes room in the read buffer for what comes next.
    void makeRoom();
    void onTick();
    void handle(const PeerMessage &message);
    void sendHello();
    void handshakeOver();
    void goUp();
    void send(const char *frame, int size);
    void write(const QByteArray &frame);
    void write(const char *frame, int size);
    void hold(const QByteArray &frame);
    void onWritten();
    // Sends what waits for a slow peer once there is room again.
    void releaseHeld();
    // Bytes given to the link and not yet to the kernel.
    qint64 unsent() const;
    // Whether changes wait now (see Settings::holdAbove). May first offer
    // the kernel what waits, to tell a peer that stopped reading from this
    // thread having waited for a processor.
    bool mustHold();
    // Appends bytes behind those the kernel has not taken yet.
    void append(const char *data, qint64 size);
    // Gives the kernel as much of what waits as it takes, in one call for
    // many frames; watches the socket for room while something is left.
    // Whether the kernel took anything.
    bool sendOut();
    // Moves what waits into the socket's own buffer (on an error, which the
    // socket then reports, and before a farewell).
    void handToSocket();
    // Forgets what waits (the link is closed).
    void dropOut();
    // Opens the gate when the link is up and holds nothing unsent.
    void openGate();
    // Sends the queued frames off.
    void writeQueued();
    // The proof the other side must present.
    QByteArray expectedProof() const;

    static int nextId();

    QTcpSocket *m_socket;
    const bool m_outgoing;
    const Settings m_settings;
    const int m_id;
    int m_descriptor = -1;
    QString m_peer;
    // What was read, in chunks: frames handed on keep their chunk, which
    // is written no more before nobody holds them; the link reads on after
    // them, or into the next chunk.
    using Chunk = std::vector<char>;
    std::shared_ptr<Chunk> m_chunk;
    int m_used = 0;   // bytes read into the chunk
    int m_offset = 0; // where the first frame not yet taken starts
    PeerFrames m_arrived; // received, not yet handed on
    PeerMessage m_own;    // a frame of the link's own, decoded
    // Chunks handed on with frames in them, used again once the bus side
    // has let go of them; it lets go in the order handed on.
    std::deque<std::shared_ptr<Chunk>> m_lent;
    std::vector<std::shared_ptr<Chunk>> m_spare;
    // Queued frames, where they lie, neighbours joined.
    struct Span
    {
        const char *data;
        int size;
    };
    QVarLengthArray<Span, 64> m_queued;
    qint64 m_queuedBytes = 0;
    bool m_queueing = false;
    // Bytes the kernel has not taken yet, in the order written: frames are
    // copied here only when the kernel is full, and go off from here with
    // one sendmsg for many of them whenever the socket has room, whatever
    // this thread's backlog (no write per socket buffer block, no growing
    // buffer).
    using OutBlock = std::vector<char>;
    std::deque<OutBlock> m_out;
    std::vector<OutBlock> m_outSpare;
    size_t m_outHead = 0; // bytes of the first block already sent
    qint64 m_outBytes = 0;
    QSocketNotifier *m_writable = nullptr;
    Gate m_gate;
    // Whether this thread opened the gate and has not closed it since (a
    // writer that the kernel refused closes it too; the next closeGate()
    // hears of that).
    bool m_gateOpen = false;
    QTimer m_tick;
    QTimer m_resume;
    QElapsedTimer m_heard;
    QElapsedTimer m_taken; // since the kernel last took bytes
    QElapsedTimer m_started;
    QByteArray m_nonce;
    bool m_helloSent = false;
    bool m_proofSent = false;
    bool m_helloHeard = false;
    bool m_up = false;
    bool m_closed = false;
    bool m_inHandshake = true;
    quint64 m_remoteNode = 0;
    // Changed values by index: runs of neighbouring values by their first
    // index, apart from each other.
    using Runs = QMap<int, ZentVArray>;
    // What waits for a slow peer, by name, in parts sent in order: a whole
    // content (Reset or Snapshot, with the changes after it applied) or
    // single changes, then the Applied that came after them. Content that
    // comes after an Applied starts a new part, so the peer hears it after
    // hearing that its change was written and does not write its change
    // again over it.
    struct Held
    {
        quint8 base = 0;
        quint64 change = 0;  // the last numbered change among them
        quint64 applied = 0; // Applied waiting behind them
        QVariant tag;
        ZentVArray values; // the content, with the changes after it applied
        Runs runs;         // without a content: the changes
    };
    // Parts of one name at most; beyond, the two oldest are merged.
    static constexpr int MaxHeldParts = 64;
    static void merge(Held &into, const Held &earlier);
    // Writes count values from start into runs.
    static void put(Runs &runs, int start, const QVariant *values, int count);
    QMap<QString, QVector<Held>> m_held;
    PeerMessage m_holding; // the frame being held, decoded
    PeerWire::Recent m_holdingRecent;
    QByteArray m_theirNonce;
};
