/*
 * Plays a TCP device whose replies and faults a test scripts. The test's thread writes the script
 * into shared state under a mutex and reads the request log and counters from it; a worker in a
 * thread of its own owns the server and the links. Received bytes are cut into requests, logged,
 * looked up in the reply table or given to the responder, and answered either plainly or through
 * the newest matching fault. Work on sockets is handed to the worker by a blocking call, which has
 * an effect only between a successful start and the stop.
 */
#include "scriptedpeer.h"
#include "loopback.h"
#include "signalwaiter.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace tarntest {

namespace {

// The server side, living in the peer's thread.
class PeerWorker : public QObject
{
public:
    explicit PeerWorker(ScriptedPeer::Shared &shared) : m_shared(shared) {}

    bool listen();
    void closeServer();
    // Closes every open link; abort drops them at once, without a goodbye.
    void closeLinks(bool abort);
    void stopTrickles();
    // Writes bytes to every open link; returns how many.
    int sendToLinks(const QByteArray &bytes);

private:
    // State of one connection, touched only in the peer's thread and therefore without the mutex.
    struct Link
    {
        int id = 0;
        QByteArray pending;
        QTimer *trickle = nullptr;
        int trickleAt = 0;
        bool closing = false; // a drop is on its way: take nothing more in
    };

    void accept();
    void readFrom(QTcpSocket *socket);
    void ended(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &bytes);
    void startTrickle(QTcpSocket *socket);
    void closeLater(QTcpSocket *socket, int ms);

    ScriptedPeer::Shared &m_shared;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, Link> m_links;
};

} // namespace

// What both threads share. The mutex guards the script, the log and the counters; the clock is
// started once in the constructor and afterwards only read, so it needs no lock.
struct ScriptedPeer::Shared
{
    struct Rule
    {
        Fault fault;
        QByteArray prefix;
        // Requests still to be hit: a positive number counts down and the rule goes at 0, a
        // negative one never runs out.
        int times;
    };

    mutable QMutex mutex;
    QHostAddress host;
    quint16 port = 0;
    LoopbackAddress *own = nullptr; // host is drawn from it
    Framer framer;
    QByteArray endMark; // line mode only
    QHash<QByteArray, QByteArray> table;
    Responder responder;
    QVector<Rule> rules;
    QByteArray garbage;
    bool garbageSet = false;
    int splitGap = 30;
    QByteArray trickleBytes = QByteArrayLiteral("0");
    int trickleEvery = 10;
    int lateMs = 300;
    bool refusing = false;

    QVector<Request> log;
    int connections = 0;
    QVector<qint64> connectionTimes;
    int disconnections = 0;
    int open = 0;
    QElapsedTimer clock;

    QThread thread;
    PeerWorker *worker = nullptr;

    // Runs fn in the peer's thread and returns when it has run.
    void run(const std::function<void()> &fn)
    {
        // The caller sleeps until fn is done, which gives two rules: never call this with the
        // mutex held, since fn or the work ahead of it may need it, and never from the peer's
        // thread, where a responder runs, since it would wait for itself. Without a running worker
        // fn is skipped.
        if (worker && thread.isRunning())
            QMetaObject::invokeMethod(worker, fn, Qt::BlockingQueuedConnection);
    }
};

namespace {

bool PeerWorker::listen()
{
    if (!m_server) {
        m_server = new QTcpServer(this);
        connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    QHostAddress host;
    quint16 port;
    {
        QMutexLocker locker(&m_shared.mutex);
        host = m_shared.host;
        port = m_shared.port;
    }
    if (!m_server->listen(host, port))
        return false;
    QMutexLocker locker(&m_shared.mutex);
    // With port 0 the system picks one. Storing it lets clients ask for it and lets a later
    // listen, after a time of refusing, come back on the same port.
    m_shared.port = m_server->serverPort();
    return true;
}

void PeerWorker::closeServer()
{
    if (m_server)
        m_server->close();
}

void PeerWorker::closeLinks(bool abort)
{
    // A copy of the keys, because closing a socket can emit disconnected at once, and ended() then
    // removes the entry from m_links.
    const QList<QTcpSocket *> sockets = m_links.keys();
    for (QTcpSocket *socket : sockets) {
        if (abort)
            socket->abort();
        else
            socket->disconnectFromHost();
        // A socket that was not connected any more reports nothing.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            ended(socket);
    }
}

void PeerWorker::stopTrickles()
{
    for (Link &link : m_links) {
        delete link.trickle;
        // The null pointer lets startTrickle() begin again on this link; trickleAt stays, so the
        // bytes go on from where they stopped.
        link.trickle = nullptr;
    }
}

int PeerWorker::sendToLinks(const QByteArray &bytes)
{
    int n = 0;
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        QTcpSocket *socket = it.key();
        // Links about to be dropped get nothing and are not counted.
        if (it->closing || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        socket->write(bytes);
        socket->flush();
        ++n;
    }
    return n;
}

void PeerWorker::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        Link link;
        {
            QMutexLocker locker(&m_shared.mutex);
            link.id = ++m_shared.connections;
            m_shared.connectionTimes.append(m_shared.clock.elapsed());
            ++m_shared.open;
        }
        // The entry must exist before readFrom() runs, which ignores sockets it does not find.
        m_links.insert(socket, link);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ended(socket); });
        // Bytes that came with the connection.
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void PeerWorker::ended(QTcpSocket *socket)
{
    auto it = m_links.find(socket);
    // One drop can lead here twice, by the signal and by a direct call after closing. Only the
    // first finds the entry, so the counters move once per link.
    if (it == m_links.end())
        return;
    delete it->trickle;
    m_links.erase(it);
    {
        QMutexLocker locker(&m_shared.mutex);
        ++m_shared.disconnections;
        --m_shared.open;
    }
    // Not deleted directly, since this may run inside a signal of that very socket.
    socket->deleteLater();
}

void PeerWorker::readFrom(QTcpSocket *socket)
{
    auto it = m_links.find(socket);
    if (it == m_links.end())
        return;
    // Read even when the link is closing, so that late bytes are drained and thrown away.
    const QByteArray bytes = socket->readAll();
    if (it->closing)
        return;
    it->pending += bytes;
    for (;;) {
        // Looked up anew each turn: handle() may have marked the link as closing or changed
        // m_links. After a drop fault, further requests from the same packet are thus neither
        // logged nor answered.
        it = m_links.find(socket);
        if (it == m_links.end() || it->closing)
            return;
        ScriptedPeer::Framer framer;
        {
            QMutexLocker locker(&m_shared.mutex);
            framer = m_shared.framer;
        }
        // The framer returns the length of the first complete request, or 0 while it is
        // incomplete; without one, whatever has arrived is one request. It is fetched for each
        // request, so a change of mode takes effect from the next one.
        int n = framer ? framer(it->pending) : it->pending.size();
        if (n <= 0 || it->pending.isEmpty())
            return;
        // A framer may name more bytes than have arrived; the request then ends with what is
        // there.
        n = qMin(n, it->pending.size());
        const QByteArray request = it->pending.left(n);
        it->pending.remove(0, n);
        handle(socket, request);
    }
}

void PeerWorker::handle(QTcpSocket *socket, const QByteArray &bytes)
{
    const int linkId = m_links.value(socket).id;
    ScriptedPeer::Request request;
    request.bytes = bytes;
    request.link = linkId;

    QByteArray reply;
    bool inTable = false;
    ScriptedPeer::Responder responder;
    bool faulty = false;
    ScriptedPeer::Fault fault = ScriptedPeer::Fault::Silent;
    QByteArray garbage;
    int splitGap;
    int lateMs;
    {
        QMutexLocker locker(&m_shared.mutex);
        request.text = bytes;
        // Table keys and fault prefixes are compared with the text without its end mark. Replies
        // are sent as given, so a line reply must bring its own mark.
        if (!m_shared.endMark.isEmpty() && bytes.endsWith(m_shared.endMark))
            request.text.chop(m_shared.endMark.size());
        request.ms = m_shared.clock.elapsed();
        m_shared.log.append(request);
        auto entry = m_shared.table.constFind(request.text);
        // An entry with an empty reply counts as found: the request stays unanswered and the
        // responder is not asked.
        inTable = entry != m_shared.table.constEnd();
        if (inTable)
            reply = *entry;
        responder = m_shared.responder;
        // Newest rule first, and only the first match is used up. With Silent for every request
        // set first and Late once for "READ" after it, the first READ is answered late and the
        // second not at all.
        for (int i = m_shared.rules.size() - 1; i >= 0; --i) {
            ScriptedPeer::Shared::Rule &rule = m_shared.rules[i];
            if (!request.text.startsWith(rule.prefix))
                continue;
            faulty = true;
            // Copied before the removal below, which ends the life of the reference.
            fault = rule.fault;
            if (rule.times > 0 && --rule.times == 0)
                m_shared.rules.remove(i);
            break;
        }
        // The default garbage carries the end mark, so a client reading lines gets a complete but
        // senseless line. Bytes from setGarbage() go out unchanged.
        garbage = m_shared.garbageSet ? m_shared.garbage
                                      : QByteArray("\xfe\x01?*garbage*\x7f", 13) + m_shared.endMark;
        splitGap = m_shared.splitGap;
        lateMs = m_shared.lateMs;
    }
    // The device hears the request whatever then goes wrong with the reply.
    if (!inTable && responder)
        reply = responder(request.text);

    if (!faulty) {
        if (!reply.isEmpty()) {
            socket->write(reply);
            socket->flush();
        }
        return;
    }
    switch (fault) {
    case ScriptedPeer::Fault::Silent:
        break;
    case ScriptedPeer::Fault::Garbage:
        socket->write(garbage);
        socket->flush();
        break;
    case ScriptedPeer::Fault::Split:
        // A single byte cannot be split. A reply of 5 bytes goes out as 2 and, after the gap, 3.
        if (reply.size() < 2) {
            socket->write(reply);
            socket->flush();
            break;
        }
        socket->write(reply.left(reply.size() / 2));
        socket->flush();
        // With the socket as context the timer dies with it; the state check covers a link that
        // has closed but is not yet deleted.
        QTimer::singleShot(splitGap, socket, [socket, rest = reply.mid(reply.size() / 2)] {
            if (socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(rest);
                socket->flush();
            }
        });
        break;
    case ScriptedPeer::Fault::Trickle:
        startTrickle(socket);
        break;
    case ScriptedPeer::Fault::DropBeforeReply:
        // Even 0 ms goes through the event loop, so the link is not taken down while readFrom() is
        // still working on it.
        closeLater(socket, 0);
        break;
    case ScriptedPeer::Fault::DropMidReply:
        // Of 5 bytes 2 are sent before the drop; of a single byte, none.
        socket->write(reply.left(reply.size() / 2));
        socket->flush();
        closeLater(socket, splitGap);
        break;
    case ScriptedPeer::Fault::Late:
        if (reply.isEmpty())
            break;
        // The link is not held up meanwhile: a later request without a fault is answered first, so
        // replies can change order.
        QTimer::singleShot(lateMs, Qt::PreciseTimer, socket, [socket, reply] {
            if (socket->state() == QAbstractSocket::ConnectedState) {
                socket->write(reply);
                socket->flush();
            }
        });
        break;
    }
}

void PeerWorker::startTrickle(QTcpSocket *socket)
{
    auto it = m_links.find(socket);
    // One trickle per link: further matching requests leave the running one as it is.
    if (it == m_links.end() || it->trickle)
        return;
    int every;
    {
        QMutexLocker locker(&m_shared.mutex);
        // Read once here, so a new interval reaches only trickles started later, while the bytes
        // are fetched at each tick and change at once.
        every = m_shared.trickleEvery;
    }
    it->trickle = new QTimer(socket);
    it->trickle->setInterval(every);
    connect(it->trickle, &QTimer::timeout, socket, [this, socket] {
        auto link = m_links.find(socket);
        if (link == m_links.end() || socket->state() != QAbstractSocket::ConnectedState)
            return;
        QByteArray bytes;
        {
            QMutexLocker locker(&m_shared.mutex);
            bytes = m_shared.trickleBytes;
        }
        if (bytes.isEmpty())
            return;
        // Wraps round before use, since the bytes may have become fewer: position 5 with 2 bytes
        // left becomes 1.
        link->trickleAt %= bytes.size();
        socket->write(bytes.mid(link->trickleAt++, 1));
        socket->flush();
    });
    it->trickle->start();
}

void PeerWorker::closeLater(QTcpSocket *socket, int ms)
{
    auto it = m_links.find(socket);
    if (it == m_links.end())
        return;
    // From here on readFrom() discards input and sendToLinks() passes the link over, although it
    // stays connected until the timer fires.
    it->closing = true;
    it->pending.clear();
    QTimer::singleShot(ms, socket, [this, socket] {
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            ended(socket);
    });
}

} // namespace

ScriptedPeer::ScriptedPeer(const QHostAddress &host, quint16 port) : m_shared(new Shared)
{
    m_shared->host = host;
    m_shared->port = port;
    m_shared->clock.start();
    m_shared->thread.setObjectName(QStringLiteral("ScriptedPeer"));
}

ScriptedPeer::ScriptedPeer(LoopbackAddress &own, quint16 port) : ScriptedPeer(own.address(), port)
{
    // Only the pointer is kept, so own must still exist at each later start().
    m_shared->own = &own;
}

ScriptedPeer::~ScriptedPeer()
{
    stop();
}

void ScriptedPeer::setRawMode()
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->framer = Framer();
    m_shared->endMark.clear();
}

void ScriptedPeer::setLineMode(const QByteArray &endMark)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->endMark = endMark;
    m_shared->framer = [endMark](const QByteArray &pending) {
        // For "READ\r\nWR" and the mark "\r\n" the mark is at 4 and the result is 6; "WR" waits
        // for the rest of its line.
        const int at = pending.indexOf(endMark);
        return at < 0 ? 0 : at + endMark.size();
    };
}

void ScriptedPeer::setFramer(const Framer &framer)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->framer = framer;
    m_shared->endMark.clear();
}

void ScriptedPeer::setReply(const QByteArray &request, const QByteArray &reply)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->table.insert(request, reply);
}

void ScriptedPeer::removeReply(const QByteArray &request)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->table.remove(request);
}

void ScriptedPeer::setResponder(const Responder &responder)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->responder = responder;
}

void ScriptedPeer::setFault(Fault fault, const QByteArray &prefix, int times)
{
    // A rule with 0 must not get in: handle() counts down only positive numbers and would apply it
    // without end.
    if (times == 0)
        return;
    QMutexLocker locker(&m_shared->mutex);
    m_shared->rules.append({fault, prefix, times});
}

void ScriptedPeer::clearFaults()
{
    {
        QMutexLocker locker(&m_shared->mutex);
        m_shared->rules.clear();
    }
    // Called after the lock is released, as the peer's thread may be waiting for it. Split and
    // late replies or drops already on a timer still happen.
    m_shared->run([this] { m_shared->worker->stopTrickles(); });
}

void ScriptedPeer::setGarbage(const QByteArray &bytes)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->garbage = bytes;
    m_shared->garbageSet = true;
}

void ScriptedPeer::setSplitGap(int ms)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->splitGap = ms;
}

void ScriptedPeer::setTrickle(const QByteArray &bytes, int everyMs)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->trickleBytes = bytes;
    m_shared->trickleEvery = everyMs;
}

void ScriptedPeer::setLateMs(int ms)
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->lateMs = ms;
}

bool ScriptedPeer::start()
{
    if (m_shared->worker)
        return true;
    if (!m_shared->own)
        return listenOnHost();
    // start may be tried on several addresses. Each failed try ends in stop(), which clears the
    // worker, so the next begins afresh.
    return listenOnOwnAddress(*m_shared->own, port(), [this](const QHostAddress &address) {
        {
            QMutexLocker locker(&m_shared->mutex);
            m_shared->host = address;
        }
        return listenOnHost();
    });
}

bool ScriptedPeer::listenOnHost()
{
    m_shared->thread.start();
    m_shared->worker = new PeerWorker(*m_shared);
    // The worker is made without a parent, as moving it requires. Its server is created later,
    // inside listen(), and so belongs to the peer's thread.
    m_shared->worker->moveToThread(&m_shared->thread);
    bool ok = false;
    m_shared->run([&] {
        ok = m_shared->worker->listen();
        bool refusing;
        {
            QMutexLocker locker(&m_shared->mutex);
            refusing = m_shared->refusing;
        }
        // A peer told to refuse before its start still listens for a moment, which settles the
        // port number and shows that it can be had.
        if (ok && refusing)
            m_shared->worker->closeServer();
    });
    if (!ok)
        stop();
    return ok;
}

void ScriptedPeer::stop()
{
    if (!m_shared->worker)
        return;
    m_shared->run([this] {
        // Sockets may be closed only in their own thread, so this comes before the thread ends;
        // the worker can be deleted from here once the thread has finished.
        m_shared->worker->closeServer();
        m_shared->worker->closeLinks(true);
    });
    m_shared->thread.quit();
    m_shared->thread.wait();
    delete m_shared->worker;
    m_shared->worker = nullptr;
}

QHostAddress ScriptedPeer::host() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->host;
}

quint16 ScriptedPeer::port() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->port;
}

void ScriptedPeer::setRefusing(bool refusing)
{
    {
        QMutexLocker locker(&m_shared->mutex);
        m_shared->refusing = refusing;
    }
    m_shared->run([this, refusing] {
        if (refusing) {
            // The server goes first: a client that reconnects as soon as its link drops would
            // otherwise still be let in by the system.
            m_shared->worker->closeServer();
            m_shared->worker->closeLinks(false);
        } else {
            m_shared->worker->listen();
        }
    });
}

void ScriptedPeer::dropLinks()
{
    // The server keeps listening, so clients can reconnect at once.
    m_shared->run([this] { m_shared->worker->closeLinks(false); });
}

int ScriptedPeer::send(const QByteArray &bytes)
{
    int n = 0;
    m_shared->run([&] { n = m_shared->worker->sendToLinks(bytes); });
    return n;
}

QVector<qint64> ScriptedPeer::connectionTimes() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->connectionTimes;
}

int ScriptedPeer::connectionCount() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->connections;
}

int ScriptedPeer::disconnectionCount() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->disconnections;
}

int ScriptedPeer::openLinks() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->open;
}

bool ScriptedPeer::waitForConnections(int count, int timeoutMs) const
{
    // Counts run from construction and survive stop() and start(), so waiting for one more
    // connection means passing the present count plus one.
    return waitUntil([&] { return connectionCount() >= count; }, timeoutMs);
}

bool ScriptedPeer::waitForDisconnections(int count, int timeoutMs) const
{
    return waitUntil([&] { return disconnectionCount() >= count; }, timeoutMs);
}

QVector<ScriptedPeer::Request> ScriptedPeer::requests() const
{
    QMutexLocker locker(&m_shared->mutex);
    return m_shared->log;
}

QVector<ScriptedPeer::Request> ScriptedPeer::requests(const QByteArray &prefix) const
{
    QVector<Request> found;
    // Works on a copy of the log, so the mutex is not held while comparing; an empty prefix
    // matches every request.
    for (const Request &r : requests()) {
        if (r.text.startsWith(prefix))
            found.append(r);
    }
    return found;
}

int ScriptedPeer::requestCount(const QByteArray &prefix) const
{
    return requests(prefix).size();
}

bool ScriptedPeer::waitForRequests(const QByteArray &prefix, int count, int timeoutMs) const
{
    return waitUntil([&] { return requestCount(prefix) >= count; }, timeoutMs);
}

void ScriptedPeer::clearRequests()
{
    QMutexLocker locker(&m_shared->mutex);
    m_shared->log.clear();
}

qint64 ScriptedPeer::elapsedMs() const
{
    // The same clock stamps requests and connections, so the times can be compared directly.
    return m_shared->clock.elapsed();
}

} // namespace tarntest
