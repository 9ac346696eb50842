// Updates per second and round-trip latency of the peer link between two
// processes over loopback, measured the way messaging benchmarks measure,
// and in the same run the same measurement for ZeroMQ PUB/SUB and for a
// private mosquitto broker (when they were found at build time).
//
//   bench_peerlink [round trips] [updates] [window] [runs]
//
// The method is written down in docs/bench-peerlink.md. In short: this
// process writes, a child process (this program started again with
// --child) subscribes. Updates are counted where the subscriber is told of
// them; the subscriber acknowledges on a name of its own, and the writer
// keeps at most [window] updates unacknowledged. The round trip writes one
// name and waits for the subscriber's answer on a separate reply name.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <vector>

#include "peerlink.h"
#include "publicationregistration.h"
#include "subscription.h"
#include "talkthread.h"

#ifdef TARN_BENCH_ZMQ
#include <zmq.h>
#endif
#ifdef TARN_BENCH_MQTT
#include <mosquitto.h>
#endif

namespace {

constexpr int kDoubles = 256;       // one peer-link update: 256 doubles
constexpr int kMessageBytes = 2048; // one ZeroMQ or MQTT message: 256 x 8 bytes
constexpr int kTimeoutMs = 60000;

struct Settings
{
    int roundTrips = 2000;
    int updates = 20000;
    int window = 256;
    int runs = 1;
    int ackEvery() const { return std::max(1, window / 4); }
};

struct Result
{
    bool ok = false;
    QString note;
    double updatesPerSecond = 0;
    qint64 notified = 0; // notifications counted at the subscriber
    double p50 = 0, p99 = 0;
};

void say(const char *line)
{
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

double percentile(std::vector<double> &micros, double p)
{
    std::sort(micros.begin(), micros.end());
    return micros[std::min(micros.size() - 1, size_t(p * double(micros.size())))];
}

[[maybe_unused]] quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString peerEntry(quint16 port) { return QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(port); }

// The child process of one measurement, fed lines on its standard input.
class Child
{
public:
    bool start(const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
        return m_process.waitForStarted(10000);
    }
    // The first line of the child's output that starts with prefix, without it.
    bool expect(const QString &prefix, QString *rest = nullptr, int timeoutMs = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(prefix)) {
                    if (rest)
                        *rest = line.mid(prefix.size()).trimmed();
                    return true;
                }
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    void send(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
    }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

private:
    QProcess m_process;
};

// ---------------------------------------------------------------- peer link

ZentVArray doubles(double seq)
{
    ZentVArray v(kDoubles);
    for (int i = 0; i < v.size(); ++i)
        v[i] = QVariant(double(i) * 0.5);
    v[0] = QVariant(seq);
    return v;
}

// Waits in the event loop (blocking, woken by events) until done() or the
// timeout.
bool waitEvents(const std::function<bool()> &done, int timeoutMs)
{
    // One timer for all waits, so that a wait does not cost a timer of its own.
    static QTimer *wake = nullptr;
    if (!wake) {
        wake = new QTimer(qApp);
        wake->start(50);
    }
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool remoteNamesKnown(PublicationRegistration *registry, const QStringList &names)
{
    const QStringList remote = registry->remotePublicationNames();
    return std::all_of(names.begin(), names.end(), [&](const QString &n) { return remote.contains(n); });
}

void startTalk(TalkThread &talk)
{
    while (!talk.isRunning())
        QThread::msleep(1);
    talk.setListenPort(0);
}

// The subscriber's side: counts the notifications of Bench.Flood, answers
// with [last sequence, count so far] on Bench.Ack and echoes Bench.Ping on
// Bench.Pong. Sequence numbers keep growing from run to run; every
// multiple of perRun ends a run and is acknowledged at once.
int peerLinkChild(quint16 parentPort, int ackEvery, qint64 perRun)
{
    PublicationRegistration *registry = InitCloudInstance(qApp);
    registry->AllowAutoConnectDaemon(false);
    TalkThread talk(true);
    startTalk(talk);
    talk.SlotMountLibraryInstance(QStringList(), QStringList());

    Subscription ack(QStringLiteral("Bench.Ack"));
    ack.Update(ZentVArray{QVariant(0.0), QVariant(0.0)}, 0, QVariant(QStringLiteral("local")));
    ack.ForceGlobal();
    Subscription pong(QStringLiteral("Bench.Pong"));
    pong.Update(doubles(0), 0, QVariant(QStringLiteral("local")));
    pong.ForceGlobal();

    talk.SlotMountLibraryInstance({peerEntry(parentPort)}, QStringList());
    say(QStringLiteral("PORT %1").arg(talk.listenPort()).toUtf8().constData());

    if (!waitEvents([&] { return remoteNamesKnown(registry, {QStringLiteral("Bench.Flood"), QStringLiteral("Bench.Ping")}); },
                    20000)) {
        say("FAILED the writer's names did not arrive");
        return 1;
    }
    Subscription flood(QStringLiteral("Bench.Flood"));
    Subscription ping(QStringLiteral("Bench.Ping"));
    double lastSeq = 0, ackedSeq = 0, count = 0;
    QObject::connect(&flood, &Subscription::SignalEventOccured, [&](qint16, qint16, QVariant tag) {
        Q_UNUSED(tag)
        const double seq = flood.getSnglValue(0).toDouble();
        if (seq <= lastSeq)
            return;
        lastSeq = seq;
        ++count;
        const bool last = qint64(seq) % perRun == 0;
        if (last || lastSeq - ackedSeq >= ackEvery) {
            ackedSeq = lastSeq;
            ack.Update(ZentVArray{QVariant(lastSeq), QVariant(count)}, 0, QVariant(QStringLiteral("ack")));
        }
    });
    // Ready once both subscriptions hold their first content: a write made
    // before that could be taken for it.
    bool floodHeld = false, pingHeld = false;
    QObject::connect(&flood, &Subscription::SignalEventOccured, [&] { floodHeld = true; });
    // Every new ping is answered, whatever tag it arrives with.
    double lastPing = 0;
    QObject::connect(&ping, &Subscription::SignalEventOccured, [&](qint16, qint16, QVariant) {
        pingHeld = true;
        const ZentVArray v = ping.RequestValues(0, kDoubles);
        if (v.value(0).toDouble() > lastPing) {
            lastPing = v.value(0).toDouble();
            pong.Update(v, 0, QVariant(QStringLiteral("pong")));
        }
    });
    if (!waitEvents([&] { return floodHeld && pingHeld; }, 20000)) {
        say("FAILED no first content of the writer's names");
        return 1;
    }
    ack.Update(ZentVArray{QVariant(-1.0), QVariant(0.0)}, 0, QVariant(QStringLiteral("ready")));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    talk.UnMountLibraryInstance();
    talk.quit();
    talk.wait();
    return 0;
}

class PeerLinkBench
{
public:
    bool setUp(QString *note)
    {
        m_registry = InitCloudInstance(qApp);
        m_registry->AllowAutoConnectDaemon(false);
        m_talk.reset(new TalkThread(true));
        startTalk(*m_talk);
        m_talk->SlotMountLibraryInstance(QStringList(), QStringList());
        m_flood.reset(new Subscription(QStringLiteral("Bench.Flood")));
        m_flood->Update(doubles(0), 0, QVariant(QStringLiteral("local")));
        m_flood->ForceGlobal();
        m_ping.reset(new Subscription(QStringLiteral("Bench.Ping")));
        m_ping->Update(doubles(0), 0, QVariant(QStringLiteral("local")));
        m_ping->ForceGlobal();

        QString port;
        if (!m_child.start({QStringLiteral("peerlink"), QString::number(m_talk->listenPort()), QString::number(m_settings.ackEvery()),
                            QString::number(m_settings.updates)})
            || !m_child.expect(QStringLiteral("PORT"), &port)) {
            *note = QStringLiteral("the subscriber process did not start");
            return false;
        }
        m_talk->SlotMountLibraryInstance({peerEntry(quint16(port.toUInt()))}, QStringList());
        if (!waitEvents([&] { return remoteNamesKnown(m_registry, {QStringLiteral("Bench.Ack"), QStringLiteral("Bench.Pong")}); },
                        20000)) {
            *note = QStringLiteral("no link to the subscriber process");
            return false;
        }
        m_ack.reset(new Subscription(QStringLiteral("Bench.Ack")));
        m_pong.reset(new Subscription(QStringLiteral("Bench.Pong")));
        QObject::connect(m_ack.get(), &Subscription::SignalEventOccured, [this](qint16, qint16, QVariant) {
            const ZentVArray v = m_ack->RequestValues(0, 2);
            if (v.value(0).toDouble() > m_ackSeq || v.value(0).toDouble() < 0) {
                m_ackSeq = v.value(0).toDouble();
                m_ackCount = v.value(1).toDouble();
            }
        });
        QObject::connect(m_pong.get(), &Subscription::SignalEventOccured,
                         [this](qint16, qint16, QVariant) { m_pongSeq = m_pong->getSnglValue(0).toDouble(); });
        m_ackSeq = m_ack->getSnglValue(0).toDouble();
        if (!waitEvents([&] { return m_ackSeq < 0; }, 20000)) {
            *note = QStringLiteral("the subscriber process did not subscribe");
            return false;
        }
        return true;
    }

    Result run(int runNumber)
    {
        Result r;
        // Round trips, one at a time.
        std::vector<double> micros;
        micros.reserve(size_t(m_settings.roundTrips));
        QElapsedTimer clock;
        const double base = double(runNumber) * 1e7;
        for (int i = 1; i <= m_settings.roundTrips; ++i) {
            const double seq = base + i;
            clock.start();
            m_ping->Update(doubles(seq), 0, QVariant(QStringLiteral("ping")));
            if (!waitEvents([&] { return m_pongSeq == seq; }, 5000)) {
                r.note = QStringLiteral("round trip %1 lost").arg(i);
                return r;
            }
            micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        r.p50 = percentile(micros, 0.50);
        r.p99 = percentile(micros, 0.99);

        // Updates with a window in flight.
        // Sequence numbers go on from the last run; so does the count.
        const double first = double(runNumber - 1) * m_settings.updates;
        const double countBefore = m_ackSeq > 0 ? m_ackCount : 0;
        const double total = first + m_settings.updates;
        double sent = first;
        // A run that failed may have left the last answer behind.
        const auto acked = [&] { return std::max(m_ackSeq, first); };
        clock.start();
        while (m_ackSeq < total) {
            if (sent < total && sent - acked() < m_settings.window) {
                ++sent;
                m_flood->Update(doubles(sent), 0, QVariant(QStringLiteral("bench")));
                if (qint64(sent) % 32 == 0)
                    QCoreApplication::processEvents();
            } else if (!waitEvents([&] { return m_ackSeq >= total || (sent < total && sent - acked() < m_settings.window); },
                                   kTimeoutMs)) {
                r.note = QStringLiteral("only %1 of %2 updates acknowledged").arg(m_ackSeq - first).arg(m_settings.updates);
                return r;
            }
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        r.notified = qint64(m_ackCount - countBefore);
        r.updatesPerSecond = double(r.notified) / seconds;
        r.ok = true;
        return r;
    }

    void tearDown()
    {
        m_ack.reset();
        m_pong.reset();
        m_child.send(QByteArrayLiteral("quit"));
        if (m_talk) {
            m_talk->UnMountLibraryInstance();
            m_talk->quit();
            m_talk->wait();
        }
    }

    explicit PeerLinkBench(const Settings &s) : m_settings(s) {}

private:
    Settings m_settings;
    PublicationRegistration *m_registry = nullptr;
    std::unique_ptr<TalkThread> m_talk;
    std::unique_ptr<Subscription> m_flood, m_ping, m_ack, m_pong;
    Child m_child;
    double m_ackSeq = 0, m_ackCount = 0, m_pongSeq = 0;
};

// ------------------------------------------------- messages of 2,048 bytes
// Byte 0 is the kind, bytes 8..15 the sequence number, 16..23 the count.

enum Kind : char { Flood = 'F', Last = 'L', Ping = 'P', Ack = 'A', Pong = 'Q', Hello = 'H', HelloAck = 'h', Quit = 'X' };

struct Message
{
    char bytes[kMessageBytes];
    Message()
    {
        for (int i = 0; i < kMessageBytes; ++i)
            bytes[i] = char(i * 7);
    }
    void set(char kind, qint64 seq, qint64 count = 0)
    {
        bytes[0] = kind;
        memcpy(bytes + 8, &seq, 8);
        memcpy(bytes + 16, &count, 8);
    }
    static qint64 seq(const char *b) { qint64 v; memcpy(&v, b + 8, 8); return v; }
    static qint64 count(const char *b) { qint64 v; memcpy(&v, b + 16, 8); return v; }
};

// What the subscriber does with one message; send(kind, seq, count, echo)
// writes one back on the reply topic.
class SubscriberState
{
public:
    explicit SubscriberState(int ackEvery) : m_ackEvery(ackEvery) {}
    // Returns false when told to quit.
    template <typename Send> bool onMessage(const char *b, int size, Send send)
    {
        if (size < 24)
            return true;
        const qint64 seq = Message::seq(b);
        switch (b[0]) {
        case Hello:
            m_last = m_acked = m_count = 0;
            send(HelloAck, seq, 0, b);
            break;
        case Flood:
        case Last:
            if (seq > m_last) {
                m_last = seq;
                ++m_count;
                if (b[0] == Last || m_last - m_acked >= m_ackEvery) {
                    m_acked = m_last;
                    send(Ack, m_last, m_count, b);
                }
            }
            break;
        case Ping:
            send(Pong, seq, 0, b);
            break;
        case Quit:
            return false;
        default:
            break;
        }
        return true;
    }

private:
    int m_ackEvery;
    qint64 m_last = 0, m_acked = 0, m_count = 0;
};

// The writer's side of the message benchmarks over a transport that gives
// send(kind, seq) and a blocking receive with a timeout.
struct Transport
{
    std::function<bool(char kind, qint64 seq)> send;
    // Waits up to timeoutMs for one message; returns false on timeout.
    std::function<bool(char *kind, qint64 *seq, qint64 *count, int timeoutMs)> receive;
    // Takes one message if there is one, without waiting.
    std::function<bool(char *kind, qint64 *seq, qint64 *count)> poll;
};

bool hello(Transport &t, QString *note)
{
    // Subscriptions take a moment to reach the publisher: say hello until
    // the subscriber answers.
    QElapsedTimer clock;
    clock.start();
    for (qint64 n = 1; clock.elapsed() < 20000; ++n) {
        t.send(Hello, n);
        char kind;
        qint64 seq, count;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 100 && t.receive(&kind, &seq, &count, 100)) {
            if (kind == HelloAck)
                return true;
        }
    }
    *note = QStringLiteral("the subscriber does not answer");
    return false;
}

[[maybe_unused]] Result runMessages(Transport &t, const Settings &s)
{
    Result r;
    QString note;
    if (!hello(t, &note)) {
        r.note = note;
        return r;
    }
    // Drain the answers to the other hellos.
    char kind;
    qint64 seq, count;
    while (t.receive(&kind, &seq, &count, 50)) {
    }
    std::vector<double> micros;
    micros.reserve(size_t(s.roundTrips));
    QElapsedTimer clock;
    for (qint64 i = 1; i <= s.roundTrips; ++i) {
        clock.start();
        t.send(Ping, i);
        for (;;) {
            if (!t.receive(&kind, &seq, &count, 5000)) {
                r.note = QStringLiteral("round trip %1 lost").arg(i);
                return r;
            }
            if (kind == Pong && seq == i)
                break;
        }
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    r.p50 = percentile(micros, 0.50);
    r.p99 = percentile(micros, 0.99);

    const qint64 total = s.updates;
    qint64 sent = 0, acked = 0, notified = 0;
    const auto take = [&](char k, qint64 q, qint64 c) {
        if (k == Ack && q > acked) {
            acked = q;
            notified = c;
        }
    };
    clock.start();
    while (acked < total) {
        if (sent < total && sent - acked < s.window) {
            ++sent;
            t.send(sent == total ? Last : Flood, sent);
            while (t.poll(&kind, &seq, &count))
                take(kind, seq, count);
        } else {
            if (!t.receive(&kind, &seq, &count, kTimeoutMs)) {
                r.note = QStringLiteral("only %1 of %2 messages acknowledged").arg(acked).arg(total);
                return r;
            }
            take(kind, seq, count);
        }
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    r.notified = notified;
    r.updatesPerSecond = double(notified) / seconds;
    r.ok = true;
    return r;
}

// ----------------------------------------------------------------- ZeroMQ
#ifdef TARN_BENCH_ZMQ

QString lastEndpoint(void *socket)
{
    char endpoint[256];
    size_t size = sizeof endpoint;
    zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &size);
    return QString::fromLatin1(endpoint);
}

void *zmqSocket(void *context, int type)
{
    void *s = zmq_socket(context, type);
    const int hwm = 1000000, linger = 0;
    zmq_setsockopt(s, ZMQ_SNDHWM, &hwm, sizeof hwm);
    zmq_setsockopt(s, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    if (type == ZMQ_SUB)
        zmq_setsockopt(s, ZMQ_SUBSCRIBE, "", 0);
    return s;
}

// The subscriber: SUB connected to the writer's PUB, its own PUB for the
// answers (a separate topic of its own).
int zmqChild(const QString &writerEndpoint, int ackEvery)
{
    void *context = zmq_ctx_new();
    void *sub = zmqSocket(context, ZMQ_SUB);
    void *pub = zmqSocket(context, ZMQ_PUB);
    if (zmq_bind(pub, "tcp://127.0.0.1:*") != 0 || zmq_connect(sub, writerEndpoint.toLatin1().constData()) != 0) {
        say("FAILED zmq");
        return 1;
    }
    say(QStringLiteral("ENDPOINT %1").arg(lastEndpoint(pub)).toUtf8().constData());
    SubscriberState state(ackEvery);
    Message out;
    char in[kMessageBytes];
    const auto send = [&](char kind, qint64 seq, qint64 count, const char *) {
        out.set(kind, seq, count);
        zmq_send(pub, out.bytes, kMessageBytes, 0);
    };
    for (;;) {
        const int n = zmq_recv(sub, in, sizeof in, 0);
        if (n < 0) {
            if (zmq_errno() == EINTR)
                continue;
            break;
        }
        if (!state.onMessage(in, n, send))
            break;
    }
    zmq_close(sub);
    zmq_close(pub);
    zmq_ctx_term(context);
    return 0;
}

class ZmqBench
{
public:
    explicit ZmqBench(const Settings &s) : m_settings(s) {}
    bool setUp(QString *note)
    {
        m_context = zmq_ctx_new();
        m_pub = zmqSocket(m_context, ZMQ_PUB);
        m_sub = zmqSocket(m_context, ZMQ_SUB);
        if (zmq_bind(m_pub, "tcp://127.0.0.1:*") != 0) {
            *note = QStringLiteral("cannot bind on 127.0.0.1");
            return false;
        }
        QString endpoint;
        if (!m_child.start({QStringLiteral("zmq"), lastEndpoint(m_pub), QString::number(m_settings.ackEvery())})
            || !m_child.expect(QStringLiteral("ENDPOINT"), &endpoint)) {
            *note = QStringLiteral("the subscriber process did not start");
            return false;
        }
        if (!endpoint.startsWith(QLatin1String("tcp://127.")) || zmq_connect(m_sub, endpoint.toLatin1().constData()) != 0) {
            *note = QStringLiteral("cannot connect to ") + endpoint;
            return false;
        }
        m_transport.send = [this](char kind, qint64 seq) {
            m_out.set(kind, seq);
            return zmq_send(m_pub, m_out.bytes, kMessageBytes, 0) == kMessageBytes;
        };
        m_transport.receive = [this](char *kind, qint64 *seq, qint64 *count, int timeoutMs) {
            zmq_pollitem_t item{m_sub, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, timeoutMs) <= 0)
                return false;
            return take(kind, seq, count, 0);
        };
        m_transport.poll = [this](char *kind, qint64 *seq, qint64 *count) { return take(kind, seq, count, ZMQ_DONTWAIT); };
        return true;
    }
    Result run(int) { return runMessages(m_transport, m_settings); }
    void tearDown()
    {
        if (m_transport.send)
            m_transport.send(Quit, 0);
        m_child.send(QByteArrayLiteral("quit"));
    }
    ~ZmqBench()
    {
        if (m_pub)
            zmq_close(m_pub);
        if (m_sub)
            zmq_close(m_sub);
        if (m_context)
            zmq_ctx_term(m_context);
    }

private:
    bool take(char *kind, qint64 *seq, qint64 *count, int flags)
    {
        const int n = zmq_recv(m_sub, m_in, sizeof m_in, flags);
        if (n < 24)
            return false;
        *kind = m_in[0];
        *seq = Message::seq(m_in);
        *count = Message::count(m_in);
        return true;
    }
    Settings m_settings;
    void *m_context = nullptr, *m_pub = nullptr, *m_sub = nullptr;
    Message m_out;
    char m_in[kMessageBytes];
    Transport m_transport;
    Child m_child;
};
#endif

// --------------------------------------------------------------- mosquitto
#ifdef TARN_BENCH_MQTT

// A mosquitto client run by the thread that uses it (no loop thread: a
// publication is written at once, as ZeroMQ's are); messages are queued
// until taken.
class MqttClient
{
public:
    MqttClient()
    {
        m_client = mosquitto_new(nullptr, true, this);
        // Messages go out at once, as ZeroMQ's and the peer link's do.
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *m) {
            static_cast<MqttClient *>(self)->onMessage(m);
        });
        mosquitto_connect_callback_set(m_client, [](mosquitto *, void *self, int rc) {
            static_cast<MqttClient *>(self)->m_connected = rc == 0 ? 1 : -1;
        });
    }
    ~MqttClient()
    {
        mosquitto_disconnect(m_client);
        mosquitto_destroy(m_client);
    }
    bool connect(quint16 port, const char *subscribeTo, int timeoutMs)
    {
        if (mosquitto_connect(m_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (m_connected == 0 && clock.elapsed() < timeoutMs) {
            if (mosquitto_loop(m_client, 50, 1) != MOSQ_ERR_SUCCESS)
                return false;
        }
        return m_connected > 0 && mosquitto_subscribe(m_client, nullptr, subscribeTo, 0) == MOSQ_ERR_SUCCESS;
    }
    bool publish(const char *topic, const char *bytes, int size)
    {
        return mosquitto_publish(m_client, nullptr, topic, size, bytes, 0, false) == MOSQ_ERR_SUCCESS;
    }
    // Takes the next message, waiting up to timeoutMs.
    bool next(std::vector<char> *bytes, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_queue.empty()) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left < 0 || mosquitto_loop(m_client, int(left), 1) != MOSQ_ERR_SUCCESS)
                return false;
            if (timeoutMs == 0)
                break;
        }
        if (m_queue.empty())
            return false;
        *bytes = std::move(m_queue.front());
        m_queue.pop_front();
        return true;
    }
    // Runs the client until done() (for a client that uses direct).
    void runUntil(const std::function<bool()> &done)
    {
        while (!done() && mosquitto_loop(m_client, 1000, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
    // When set, messages go here instead of the queue.
    std::function<void(const char *, int)> direct;

private:
    void onMessage(const mosquitto_message *m)
    {
        if (direct) {
            direct(static_cast<const char *>(m->payload), m->payloadlen);
            return;
        }
        const char *p = static_cast<const char *>(m->payload);
        m_queue.emplace_back(p, p + m->payloadlen);
    }
    mosquitto *m_client;
    std::deque<std::vector<char>> m_queue;
    int m_connected = 0;
};

int mqttChild(quint16 brokerPort, int ackEvery)
{
    mosquitto_lib_init();
    int rc = 0;
    {
        MqttClient client;
        SubscriberState state(ackEvery);
        Message out;
        bool quit = false;
        client.direct = [&](const char *b, int n) {
            const bool goOn = state.onMessage(b, n, [&](char kind, qint64 seq, qint64 count, const char *) {
                out.set(kind, seq, count);
                client.publish("bench/reply", out.bytes, kMessageBytes);
            });
            if (!goOn)
                quit = true;
        };
        if (!client.connect(brokerPort, "bench/data", 10000)) {
            say("FAILED no broker");
            rc = 1;
        } else {
            say("CONNECTED");
            client.runUntil([&] { return quit; });
        }
    }
    mosquitto_lib_cleanup();
    return rc;
}

QString mosquittoProgram()
{
    QString p = QStandardPaths::findExecutable(QStringLiteral("mosquitto"));
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return p;
}

class MqttBench
{
public:
    explicit MqttBench(const Settings &s) : m_settings(s) { mosquitto_lib_init(); }
    ~MqttBench()
    {
        m_client.reset();
        if (m_broker.state() != QProcess::NotRunning) {
            m_broker.terminate();
            if (!m_broker.waitForFinished(5000)) {
                m_broker.kill();
                m_broker.waitForFinished(2000);
            }
        }
        mosquitto_lib_cleanup();
    }
    bool setUp(QString *note)
    {
        const QString program = mosquittoProgram();
        if (program.isEmpty()) {
            *note = QStringLiteral("the mosquitto broker is not installed (Debian package mosquitto)");
            return false;
        }
        // A private broker on loopback with a minimal configuration.
        const quint16 port = freePort();
        QFile conf(m_dir.filePath(QStringLiteral("mosquitto.conf")));
        if (!m_dir.isValid() || !conf.open(QIODevice::WriteOnly)) {
            *note = QStringLiteral("cannot write the broker's configuration");
            return false;
        }
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\nset_tcp_nodelay true\nlog_dest stderr\nlog_type error\n")
                       .arg(port)
                       .toUtf8());
        conf.close();
        m_broker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_broker.start(program, {QStringLiteral("-c"), conf.fileName()});
        if (!m_broker.waitForStarted(5000)) {
            *note = QStringLiteral("the broker does not start");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        bool connected = false;
        while (!connected && clock.elapsed() < 10000 && m_broker.state() == QProcess::Running) {
            m_client.reset(new MqttClient);
            connected = m_client->connect(port, "bench/reply", 1000);
            if (!connected)
                QThread::msleep(50);
        }
        if (!connected) {
            *note = QStringLiteral("no connection to the broker on 127.0.0.1:%1").arg(port);
            return false;
        }
        if (!m_child.start({QStringLiteral("mqtt"), QString::number(port), QString::number(m_settings.ackEvery())})
            || !m_child.expect(QStringLiteral("CONNECTED"))) {
            *note = QStringLiteral("the subscriber process did not connect");
            return false;
        }
        m_transport.send = [this](char kind, qint64 seq) {
            m_out.set(kind, seq);
            return m_client->publish("bench/data", m_out.bytes, kMessageBytes);
        };
        m_transport.receive = [this](char *kind, qint64 *seq, qint64 *count, int timeoutMs) {
            std::vector<char> b;
            if (!m_client->next(&b, timeoutMs) || b.size() < 24)
                return false;
            *kind = b[0];
            *seq = Message::seq(b.data());
            *count = Message::count(b.data());
            return true;
        };
        m_transport.poll = [this](char *kind, qint64 *seq, qint64 *count) {
            return m_transport.receive(kind, seq, count, 0);
        };
        return true;
    }
    Result run(int) { return runMessages(m_transport, m_settings); }
    void tearDown()
    {
        if (m_transport.send)
            m_transport.send(Quit, 0);
        m_child.send(QByteArrayLiteral("quit"));
    }

private:
    Settings m_settings;
    QTemporaryDir m_dir;
    QProcess m_broker;
    std::unique_ptr<MqttClient> m_client;
    Message m_out;
    Transport m_transport;
    Child m_child;
};
#endif

// ------------------------------------------------------------------ driver

template <typename Bench> void measure(const char *name, const Settings &s, const char *payload)
{
    Bench bench(s);
    QString note;
    if (!bench.setUp(&note)) {
        printf("%-10s not measured: %s\n", name, qPrintable(note));
        bench.tearDown();
        return;
    }
    std::vector<double> rates, p50s, p99s;
    qint64 notified = 0;
    for (int run = 1; run <= s.runs; ++run) {
        const Result r = bench.run(run);
        if (!r.ok) {
            printf("%-10s run %d failed: %s\n", name, run, qPrintable(r.note));
            continue;
        }
        rates.push_back(r.updatesPerSecond);
        p50s.push_back(r.p50);
        p99s.push_back(r.p99);
        notified = r.notified;
        if (s.runs > 1)
            printf("%-10s run %d: %8.0f updates/s (%lld notified), round trip p50 %4.0f us, p99 %4.0f us\n", name, run,
                   r.updatesPerSecond, static_cast<long long>(r.notified), r.p50, r.p99);
        fflush(stdout);
    }
    bench.tearDown();
    if (rates.empty())
        return;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    printf("%-10s %s: %8.0f updates/s (%lld of %d notified in the last run), round trip p50 %4.0f us, p99 %4.0f us"
           "%s\n",
           name, payload, median(rates), static_cast<long long>(notified), s.updates, median(p50s), median(p99s),
           s.runs > 1 ? " (medians)" : "");
    fflush(stdout);
}

int child(const QStringList &args)
{
    const QString kind = args.value(0);
    const int ackEvery = args.value(2).toInt();
    if (kind == QLatin1String("peerlink"))
        return peerLinkChild(quint16(args.value(1).toUInt()), ackEvery, std::max(1LL, args.value(3).toLongLong()));
#ifdef TARN_BENCH_ZMQ
    if (kind == QLatin1String("zmq"))
        return zmqChild(args.value(1), ackEvery);
#endif
#ifdef TARN_BENCH_MQTT
    if (kind == QLatin1String("mqtt"))
        return mqttChild(quint16(args.value(1).toUInt()), ackEvery);
#endif
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return child(args.mid(1));

    Settings s;
    const auto number = [&](int i, int fallback) {
        bool ok = false;
        const int v = args.value(i).toInt(&ok);
        return ok && v > 0 ? v : fallback;
    };
    s.roundTrips = number(0, s.roundTrips);
    s.updates = number(1, s.updates);
    s.window = number(2, s.window);
    s.runs = number(3, s.runs);
    printf("%d updates with %d in flight, %d round trips, %d run(s); all over 127.0.0.1\n", s.updates, s.window,
           s.roundTrips, s.runs);
    fflush(stdout);

    measure<PeerLinkBench>("peer link", s, "256 doubles");
#ifdef TARN_BENCH_ZMQ
    measure<ZmqBench>("ZeroMQ", s, "2048 bytes ");
#else
    printf("ZeroMQ     not measured: built without libzmq (Debian package libzmq3-dev)\n");
#endif
#ifdef TARN_BENCH_MQTT
    measure<MqttBench>("mosquitto", s, "2048 bytes ");
#else
    printf("mosquitto  not measured: built without libmosquitto (Debian package libmosquitto-dev)\n");
#endif
    return 0;
}
