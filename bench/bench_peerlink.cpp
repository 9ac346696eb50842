// Updates per second and round-trip latency of the peer link between two
// processes over loopback, measured the way messaging benchmarks measure,
// and in the same run the same measurement for ZeroMQ PUB/SUB and for a
// private mosquitto broker (when they were found at build time).
//
//   bench_peerlink [round trips] [updates] [window] [runs]
//                  [--load] [--only LIST] [--phases LIST] [--threads]
//
// The method is written down in docs/bench-peerlink.md. In short: this
// process writes, a child process (this program started again with
// --child) subscribes. Updates are counted where the subscriber is told of
// them. Each run measures, for every system in turn: round trips (one name
// written, the answer awaited on a separate reply name); updates with at
// most [window] unacknowledged ("window"); and [updates] written back to
// back through the public API without waiting for any answer ("plain"), as
// a program of the bus writes. --load keeps a busy loop per processor
// running while measuring; --only peerlink,zmq,mqtt picks the systems,
// --phases window,plain the ways of writing; --threads shows each thread's
// usage per update.
#include <QCoreApplication>
#include <QDir>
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
#include <atomic>
#include <deque>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sched.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "peerhub.h"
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
// Limit for each wait on acknowledgements in the window and plain phases. It covers one wait, not
// the phase: the window phase and the message benchmarks begin a new wait after each answer, so a
// slow but steady subscriber is not cut off.
constexpr int kTimeoutMs = 60000;

// The benches copy this struct when they are constructed, so main fills it completely first.
struct Settings
{
    int roundTrips = 2000;
    int updates = 20000;
    int window = 256;
    int runs = 1;
    bool load = false;       // a busy loop per processor while measuring
    bool windowPhase = true, plainPhase = true; // the phases measured (--phases)
    QStringList only;        // systems to measure; empty: all
    // The subscriber acknowledges four times per window, so the writer gets room again before the
    // window is full: a window of 256 gives 64. A window below 4 would divide to 0 and is raised
    // to 1. A distance larger than the window would leave the writer waiting for an
    // acknowledgement that is not due yet.
    int ackEvery() const { return std::max(1, window / 4); }
};

// What the threads of a process have used so far: time on a processor, time
// spent runnable but waiting for one, and how often they went to sleep (each
// sleep needs a wake-up).
struct Usage
{
    qint64 cpuNs = 0;
    qint64 waitNs = 0;
    qint64 sleeps = 0;
    Usage operator+(const Usage &o) const { return {cpuNs + o.cpuNs, waitNs + o.waitNs, sleeps + o.sleeps}; }
    // The counters only grow while a thread lives, so the difference of two readings is what was
    // used between them.
    Usage operator-(const Usage &o) const { return {cpuNs - o.cpuNs, waitNs - o.waitNs, sleeps - o.sleeps}; }
};

// Threads by "process/name/id", for --threads.
using ThreadUsage = QMap<QString, Usage>;

// Adds up the threads listed under the process's task directory in /proc. A pid of 0, which
// QProcess reports when no process runs, yields zeros, and so does a thread that ended between the
// listing and the reading.
Usage usageOf(qint64 pid, const QString &process = QString(), ThreadUsage *threads = nullptr)
{
    Usage u;
    if (pid <= 0)
        return u;
    const QString dir = QStringLiteral("/proc/%1/task/").arg(pid);
    const QStringList tasks = QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        Usage t;
        QFile sched(dir + task + QStringLiteral("/schedstat"));
        if (sched.open(QIODevice::ReadOnly)) {
            // The kernel writes time on a processor, then time waiting on a run queue, both in
            // nanoseconds. A field that is absent reads as 0 through value().
            const QList<QByteArray> fields = sched.readAll().trimmed().split(' ');
            t.cpuNs = fields.value(0).toLongLong();
            t.waitNs = fields.value(1).toLongLong();
        }
        QFile status(dir + task + QStringLiteral("/status"));
        QString name;
        if (status.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = status.readAll().split('\n');
            for (const QByteArray &line : lines) {
                // Matching the start of the line keeps out the nonvoluntary_ctxt_switches line,
                // which counts preemptions rather than sleeps. The prefix is 24 characters long,
                // hence mid(24).
                if (line.startsWith("voluntary_ctxt_switches:"))
                    t.sleeps = line.mid(24).trimmed().toLongLong();
                else if (line.startsWith("Name:"))
                    name = QString::fromUtf8(line.mid(5).trimmed());
            }
        }
        u = u + t;
        // The thread id is part of the key because threads may share a name; without it one would
        // overwrite the other.
        if (threads)
            threads->insert(QStringLiteral("%1/%2/%3").arg(process, name, task), t);
    }
    return u;
}

bool g_threads = false; // --threads: usage of each thread per phase

// One way of moving updates, measured once.
struct Phase
{
    double updatesPerSecond = 0;
    // Taken from the count the subscriber sends along with its acknowledgements. It is below the
    // number written when several updates reached the subscriber as one.
    qint64 notified = 0; // notifications counted at the subscriber
    qint64 merged = 0;   // peer link: changes merged for a slow reader
    // Per update written, both processes together.
    double cpuMicros = 0, waitMicros = 0, sleeps = 0;
};

// ok is set at the very end of a run, after the last phase asked for. Until then note tells where
// the run stopped, and main keeps no result whose ok is false.
struct Result
{
    bool ok = false;
    QString note;
    Phase window, plain;
    // In microseconds, over the round trips of one run.
    double p50 = 0, p99 = 0;
};

// Time and usage of both processes over one phase.
class Meter
{
public:
    // Usage is read before the clock starts, so that walking through /proc is not counted as
    // measured time. phase is kept as a pointer and must outlive the meter; the callers pass
    // string literals.
    explicit Meter(qint64 child, const char *phase) : m_child(child), m_phase(phase)
    {
        m_start = now(&m_startThreads);
        m_clock.start();
    }
    // The rate counts updates notified, while usage is divided by updates written. With 20000
    // written and 19000 notified in half a second the rate is 38000 per second, and the processor
    // time is still shared among 20000.
    void finish(Phase &phase, qint64 notified, int updates)
    {
        // Read first, for the same reason the constructor starts the clock last.
        const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
        ThreadUsage threads;
        const Usage used = now(&threads) - m_start;
        phase.notified = notified;
        phase.updatesPerSecond = double(notified) / seconds;
        phase.cpuMicros = double(used.cpuNs) / 1000.0 / updates;
        phase.waitMicros = double(used.waitNs) / 1000.0 / updates;
        phase.sleeps = double(used.sleeps) / updates;
        if (!g_threads)
            return;
        // Per update: microseconds on a processor, waiting for one, sleeps.
        QStringList parts;
        for (auto it = threads.cbegin(); it != threads.cend(); ++it) {
            // A thread that began during the phase has no starting value; value() then gives zeros
            // and its whole usage counts.
            const Usage d = it.value() - m_startThreads.value(it.key());
            // Threads with less than one percent of the phase's processor time are left out to
            // keep the line short. They still count in the totals.
            if (d.cpuNs * 100 < used.cpuNs)
                continue;
            // Sections 0 to 1 of the key keep process and thread name and drop the thread id.
            parts.append(QStringLiteral("%1 %2/%3/%4").arg(it.key().section(QLatin1Char('/'), 0, 1))
                             .arg(double(d.cpuNs) / 1000.0 / updates, 0, 'f', 2)
                             .arg(double(d.waitNs) / 1000.0 / updates, 0, 'f', 2)
                             .arg(double(d.sleeps) / updates, 0, 'f', 3));
        }
        printf("  %s threads (us cpu/us waiting/sleeps per update): %s\n", m_phase, qPrintable(parts.join(QStringLiteral(", "))));
    }

private:
    // The writer is this process and the subscriber is the child; the two sums are added. Without
    // --threads no per-thread map is filled, which leaves m_startThreads empty.
    Usage now(ThreadUsage *threads) const
    {
        return usageOf(QCoreApplication::applicationPid(), QStringLiteral("writer"), g_threads ? threads : nullptr)
               + usageOf(m_child, QStringLiteral("subscriber"), g_threads ? threads : nullptr);
    }
    qint64 m_child;
    const char *m_phase;
    Usage m_start;
    ThreadUsage m_startThreads;
    QElapsedTimer m_clock;
};

// Every system is measured through this.
class Bench
{
public:
    virtual ~Bench() = default;
    // main calls setUp once per system, then run once per round, then tearDown. On failure the
    // text in note is printed and run is not called.
    virtual bool setUp(QString *note) = 0;
    // runNumber starts at 1 and grows by one. The peer link derives its sequence numbers from it;
    // the message benchmarks ignore it because they start afresh with a hello.
    virtual Result run(int runNumber) = 0;
    // Also called when setUp failed, so it has to cope with a system that is only partly built.
    virtual void tearDown() = 0;
};

// In a child process standard output is a pipe and therefore fully buffered. Without the flush the
// line would stay in the buffer while the parent waits for it in expect().
void say(const char *line)
{
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// Sorts the caller's vector in place and picks by rank: with 2000 samples and p 0.50 it returns
// index 1000. The min keeps p near 1 inside the vector. The vector must not be empty, since size()
// - 1 would wrap around; main accepts no round trip count below 1.
double percentile(std::vector<double> &micros, double p)
{
    std::sort(micros.begin(), micros.end());
    return micros[std::min(micros.size() - 1, size_t(p * double(micros.size())))];
}

[[maybe_unused]] quint16 freePort()
{
    // Port 0 lets the system choose. The socket closes on return, which is what allows the broker
    // to listen on the same port.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString peerEntry(quint16 port) { return QStringLiteral("127.0.0.1:%1:255.255.255.255").arg(port); }

// The child process of one measurement, fed lines on its standard input.
class Child
{
public:
    // Standard error goes straight to the terminal, while standard output stays a pipe that
    // expect() reads. --child has to come first, as main looks for it there before it parses
    // anything else.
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
        // Lines that do not start with the prefix are read and dropped, a FAILED line among them;
        // the wait then ends when the child exits or the time is up.
        while (clock.elapsed() < timeoutMs) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
                if (line.startsWith(prefix)) {
                    if (rest)
                        *rest = line.mid(prefix.size()).trimmed();
                    return true;
                }
            }
            // Tested after the buffered lines are used up, so a matching line written just before
            // the child exited is still found.
            if (m_process.state() == QProcess::NotRunning)
                return false;
            // Short slices, so that the time limit and the end of the process are noticed even
            // when no output comes.
            m_process.waitForReadyRead(50);
        }
        return false;
    }
    void send(const QByteArray &line)
    {
        m_process.write(line + '\n');
        m_process.waitForBytesWritten(1000);
    }
    // 0 when the process is not running; usageOf then reports zeros for it.
    qint64 pid() const { return m_process.processId(); }
    ~Child()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // End of input is what ends the peer link child and the load child, which discard the
            // lines they read. The ZeroMQ and mosquitto children end on a Quit message instead. A
            // child still running after five seconds is killed, so that none outlives its owner.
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
    // Element 0 carries the sequence number, which is how the receiver tells updates apart. The
    // others keep fixed values from 0.5 to 127.5.
    v[0] = QVariant(seq);
    return v;
}

// Waits in the event loop (blocking, woken by events) until done() or the
// timeout.
bool waitEvents(const std::function<bool()> &done, int timeoutMs)
{
    // One timer for all waits, so that a wait does not cost a timer of its own.
    static QTimer *wake = nullptr;
    // processEvents with WaitForMoreEvents sleeps until some event arrives. The timer provides one
    // every 50 ms; without it a wait for something that does not come would not get back to its
    // time limit.
    if (!wake) {
        wake = new QTimer(qApp);
        wake->start(50);
    }
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // The condition is tested before the clock, so a wait whose condition already holds
        // succeeds at once. The limit can be overrun by about one tick of the timer.
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool remoteNamesKnown(PublicationRegistration *registry, const QStringList &names)
{
    // The list is fetched anew on each call, as callers use this as a condition for waitEvents
    // while names are still arriving.
    const QStringList remote = registry->remotePublicationNames();
    return std::all_of(names.begin(), names.end(), [&](const QString &n) { return remote.contains(n); });
}

void startTalk(TalkThread &talk)
{
    // Polls without a time limit until the thread runs, and only then sets the port.
    while (!talk.isRunning())
        QThread::msleep(1);
    // Port 0 is requested, and both processes afterwards read the port in use from listenPort() to
    // hand it to the other side.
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
    // Starts at 0 on purpose: the writer takes a negative sequence number as the sign that the
    // subscriber is ready, so the first content must not be negative.
    ack.Update(ZentVArray{QVariant(0.0), QVariant(0.0)}, 0, QVariant(QStringLiteral("local")));
    ack.ForceGlobal();
    Subscription pong(QStringLiteral("Bench.Pong"));
    pong.Update(doubles(0), 0, QVariant(QStringLiteral("local")));
    pong.ForceGlobal();

    // The second mount names the writer as peer. It comes after both reply names have content and
    // are global, since the writer waits for these two names before it subscribes to them.
    talk.SlotMountLibraryInstance({peerEntry(parentPort)}, QStringList());
    // The parent blocks in expect() on this line and needs the port before it can mount this
    // process as its peer.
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
        // A notification that brings the number already seen, or an older one, is not an update.
        // This also drops the writer's first content, which has sequence number 0.
        if (seq <= lastSeq)
            return;
        lastSeq = seq;
        // Counts notifications, not numbers. If 8 follows 5, the count grows by one although the
        // sequence grew by three, and the difference shows up as updates not notified.
        ++count;
        // Without this the tail of a phase would stay unacknowledged: with 20000 updates and one
        // acknowledgement per 64, the last regular one is at 19968 and 32 updates remain. A
        // multiple of perRun ends a phase, the window phase at 20000 and the plain phase at 40000.
        const bool last = qint64(seq) % perRun == 0;
        // The distance is measured from the last number acknowledged, not from fixed multiples.
        // After a jump from 60 to 130 the answer carries 130 and the next is due at 194.
        if (last || lastSeq - ackedSeq >= ackEvery) {
            ackedSeq = lastSeq;
            ack.Update(ZentVArray{QVariant(lastSeq), QVariant(count)}, 0, QVariant(QStringLiteral("ack")));
        }
    });
    // Ready once both subscriptions hold their first content: a write made
    // before that could be taken for it.
    bool floodHeld = false, pingHeld = false;
    // A handler of its own, because the counting one returns early on sequence number 0 and would
    // not notice the first content.
    QObject::connect(&flood, &Subscription::SignalEventOccured, [&] { floodHeld = true; });
    // Every new ping is answered, whatever tag it arrives with.
    double lastPing = 0;
    QObject::connect(&ping, &Subscription::SignalEventOccured, [&](qint16, qint16, QVariant) {
        pingHeld = true;
        const ZentVArray v = ping.RequestValues(0, kDoubles);
        // Ping numbers grow across runs, so a repeated notification for the same ping is not
        // answered twice, and the first content, 0, is not answered at all.
        if (v.value(0).toDouble() > lastPing) {
            lastPing = v.value(0).toDouble();
            // All 256 values go back, so that a round trip carries the full payload in both
            // directions.
            pong.Update(v, 0, QVariant(QStringLiteral("pong")));
        }
    });
    if (!waitEvents([&] { return floodHeld && pingHeld; }, 20000)) {
        say("FAILED no first content of the writer's names");
        return 1;
    }
    // The ready sign that the writer's setUp waits for. It must follow the wait above, or the
    // writer could start before the first content has been told apart from real updates.
    ack.Update(ZentVArray{QVariant(-1.0), QVariant(0.0)}, 0, QVariant(QStringLiteral("ready")));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            // At end of input the descriptor stays readable, so the notifier would fire again and
            // again until the event loop has ended.
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QCoreApplication::exec();
    // The thread is stopped and waited for before talk goes out of scope, since a QThread must not
    // be destroyed while it runs.
    talk.UnMountLibraryInstance();
    talk.quit();
    talk.wait();
    return 0;
}

// The writer's side. Handlers connected in setUp store the newest acknowledgement and pong in
// m_ackSeq, m_ackCount and m_pongSeq, and run() writes updates and waits in waitEvents until these
// reach the number it expects. Neither process resets its counters between runs, so sequence
// numbers have to keep growing.
class PeerLinkBench : public Bench
{
public:
    bool setUp(QString *note) override
    {
        m_registry = InitCloudInstance(qApp);
        m_registry->AllowAutoConnectDaemon(false);
        m_talk.reset(new TalkThread(true));
        startTalk(*m_talk);
        // Mounted without peers first; the subscriber's port is known only after the child has
        // started, and a second mount then names it.
        m_talk->SlotMountLibraryInstance(QStringList(), QStringList());
        m_flood.reset(new Subscription(QStringLiteral("Bench.Flood")));
        m_flood->Update(doubles(0), 0, QVariant(QStringLiteral("local")));
        m_flood->ForceGlobal();
        m_ping.reset(new Subscription(QStringLiteral("Bench.Ping")));
        m_ping->Update(doubles(0), 0, QVariant(QStringLiteral("local")));
        m_ping->ForceGlobal();

        QString port;
        // The number of updates goes along as the child's perRun, so that both sides agree on
        // which numbers end a phase.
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
            // Larger numbers are progress. A negative one is the ready sign and has to be let
            // through although it is smaller than the starting 0. A repeated acknowledgement
            // changes nothing.
            if (v.value(0).toDouble() > m_ackSeq || v.value(0).toDouble() < 0) {
                m_ackSeq = v.value(0).toDouble();
                m_ackCount = v.value(1).toDouble();
            }
        });
        QObject::connect(m_pong.get(), &Subscription::SignalEventOccured,
                         [this](qint16, qint16, QVariant) { m_pongSeq = m_pong->getSnglValue(0).toDouble(); });
        // Read once directly, after the handler is connected: a ready sign that came in before the
        // connection would raise no further signal, and the wait below would run out.
        m_ackSeq = m_ack->getSnglValue(0).toDouble();
        if (!waitEvents([&] { return m_ackSeq < 0; }, 20000)) {
            *note = QStringLiteral("the subscriber process did not subscribe");
            return false;
        }
        // Both processes dial each other: the second link closes right after
        // its handshake, which may follow a dial retried after a refusal, and
        // the names move to the link that stays (updates on their way over
        // the other are dropped, a snapshot follows). Measured only once a
        // single link has carried everything for a while.
        QElapsedTimer alone;
        alone.start();
        const bool settled = waitEvents(
            [&] {
                // Any moment with more or fewer links than one, or with a handshake under way,
                // starts the 1.5 seconds again. The condition is looked at at least every 50 ms
                // because of the timer in waitEvents.
                if (PeerHub::instance()->linkCount() != 1 || PeerLink::handshaking() != 0)
                    alone.restart();
                return alone.elapsed() >= 1500;
            },
            20000);
        if (!settled) {
            *note = QStringLiteral("the links between the processes did not settle");
            return false;
        }
        return true;
    }

    Result run(int runNumber) override
    {
        Result r;
        // Round trips, one at a time.
        std::vector<double> micros;
        micros.reserve(size_t(m_settings.roundTrips));
        QElapsedTimer clock;
        // Gives each run its own range: run 1 pings with 10000001 and up, run 2 with 20000001 and
        // up. The child answers growing numbers only, so starting again at 1 would bring no pong.
        // Doubles hold such whole numbers exactly.
        const double base = double(runNumber) * 1e7;
        for (int i = 1; i <= m_settings.roundTrips; ++i) {
            const double seq = base + i;
            // Started before the write, so the time covers both directions and the work of the API
            // at both ends.
            clock.start();
            m_ping->Update(values(seq), 0, m_pingTag);
            // Compared for equality, so a late pong from an earlier failed run is not mistaken for
            // this one.
            if (!waitEvents([&] { return m_pongSeq == seq; }, 5000)) {
                r.note = QStringLiteral("round trip %1 lost").arg(i);
                return r;
            }
            micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        r.p50 = percentile(micros, 0.50);
        r.p99 = percentile(micros, 0.99);

        // Sequence numbers go on from the last run, two phases per run; so
        // does the subscriber's count.
        const int updates = m_settings.updates;
        // With 20000 updates, run 1 starts after 0 and run 2 after 40000. The window phase takes
        // the first half of the range and the plain phase the second, also when one of them is
        // switched off, so that each phase ends on a multiple of perRun.
        const double first = double(runNumber - 1) * 2 * updates;
        // A run that failed may have left the last answer behind.
        const auto acked = [&] { return std::max(m_ackSeq, first); };

        // Updates with a window in flight.
        if (m_settings.windowPhase) {
            // Before the first real acknowledgement m_ackSeq is the ready sign -1, and the
            // subscriber's count starts from 0.
            const double countBefore = m_ackSeq > 0 ? m_ackCount : 0;
            const double total = first + updates;
            double sent = first;
            // The counter is not reset here, so a phase uses the difference between its end and
            // its start.
            const quint64 heldBefore = PeerLink::dataFramesHeld();
            Meter meter(m_child.pid(), "window");
            while (m_ackSeq < total) {
                // acked() must not fall below the start of the range. With the window phase alone,
                // run 2 starts after 40000 while the last acknowledgement is 20000; measured
                // against that, the window would look full at once and nothing would be sent.
                if (sent < total && sent - acked() < m_settings.window) {
                    ++sent;
                    m_flood->Update(values(sent), 0, m_tag);
                    // Gives acknowledgements a chance to come in while the window still has room.
                    // Otherwise the writer would look at them only once the window is full, and
                    // would stop and start.
                    if (qint64(sent) % 32 == 0)
                        QCoreApplication::processEvents();
                } else if (!waitEvents([&] { return m_ackSeq >= total || (sent < total && sent - acked() < m_settings.window); },
                                       kTimeoutMs)) {
                    r.note = QStringLiteral("only %1 of %2 updates acknowledged").arg(m_ackSeq - first).arg(updates);
                    return r;
                }
            }
            // The count runs through all runs, so the phase takes the difference; it equals
            // updates when every one was notified separately.
            meter.finish(r.window, qint64(m_ackCount - countBefore), updates);
            r.window.merged = qint64(PeerLink::dataFramesHeld() - heldBefore);
        }

        // The same number written back to back, as a program writes; the
        // answers are taken only after the last write.
        if (m_settings.plainPhase) {
            // The second half of the run's range, whether or not the window phase ran.
            const double start = first + updates;
            const double countBefore = m_ackCount;
            const double total = start + updates;
            const quint64 heldBefore = PeerLink::dataFramesHeld();
            Meter meter(m_child.pid(), "plain");
            for (int i = 1; i <= updates; ++i)
                m_flood->Update(values(start + i), 0, m_tag);
            // One wait covers everything still outstanding. The total is a multiple of perRun, so
            // the subscriber acknowledges it at once.
            if (!waitEvents([&] { return m_ackSeq >= total; }, kTimeoutMs)) {
                r.note = QStringLiteral("plain: only %1 of %2 updates acknowledged").arg(m_ackSeq - start).arg(updates);
                return r;
            }
            meter.finish(r.plain, qint64(m_ackCount - countBefore), updates);
            r.plain.merged = qint64(PeerLink::dataFramesHeld() - heldBefore);
        }
        r.ok = true;
        return r;
    }

    void tearDown() override
    {
        // Reply subscriptions go first, so their handlers no longer write to members while the
        // link is taken down.
        m_ack.reset();
        m_pong.reset();
        m_child.send(QByteArrayLiteral("quit"));
        if (m_talk) {
            m_talk->UnMountLibraryInstance();
            // The thread has to have ended before the TalkThread object is destroyed with this
            // bench.
            m_talk->quit();
            m_talk->wait();
        }
    }

    explicit PeerLinkBench(const Settings &s) : m_settings(s) {}

private:
    // One array written again and again with a new sequence number, as the
    // ZeroMQ writer sends one message again with a new sequence number.
    const ZentVArray &values(double seq)
    {
        // Changes the member in place and returns a reference to it, so the array handed out
        // earlier changes with the next call.
        m_values[0] = QVariant(seq);
        return m_values;
    }
    ZentVArray m_values = doubles(0);
    const QVariant m_tag{QStringLiteral("bench")}, m_pingTag{QStringLiteral("ping")};
    Settings m_settings;
    PublicationRegistration *m_registry = nullptr;
    std::unique_ptr<TalkThread> m_talk;
    std::unique_ptr<Subscription> m_flood, m_ping, m_ack, m_pong;
    // Declared after the talk thread and the subscriptions and therefore destroyed before them;
    // its destructor closes the child's input and waits for the child to end.
    Child m_child;
    // m_ackSeq is 0 at first, -1 once the subscriber is ready, and from then on the highest number
    // acknowledged. m_ackCount belongs to that same acknowledgement.
    double m_ackSeq = 0, m_ackCount = 0, m_pongSeq = 0;
};

// ------------------------------------------------- messages of 2,048 bytes
// Byte 0 is the kind, bytes 8..15 the sequence number, 16..23 the count.

enum Kind : char { Flood = 'F', Last = 'L', Ping = 'P', Ack = 'A', Pong = 'Q', Hello = 'H', HelloAck = 'h', Quit = 'X' };

// The numbers are stored in the machine's own byte order, which suffices because both processes
// run on the same machine.
struct Message
{
    char bytes[kMessageBytes];
    Message()
    {
        // Fills the message with a fixed pattern; conversion to char keeps the low eight bits, so
        // byte 37 (259) becomes 3. From byte 24 on nothing changes it later.
        for (int i = 0; i < kMessageBytes; ++i)
            bytes[i] = char(i * 7);
    }
    void set(char kind, qint64 seq, qint64 count = 0)
    {
        bytes[0] = kind;
        // Copied with memcpy because a char array promises no alignment for a 64-bit number.
        memcpy(bytes + 8, &seq, 8);
        memcpy(bytes + 16, &count, 8);
    }
    // The caller has to make sure that the buffer reaches far enough, 16 bytes here and 24 for
    // count(). The receivers check for 24 before they call either.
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
        // Too short for the header: ignored, and the subscriber goes on.
        if (size < 24)
            return true;
        const qint64 seq = Message::seq(b);
        switch (b[0]) {
        case Hello:
            // Each run starts its numbers at 1 again, so the counters have to go back as well.
            // Otherwise the numbers of a second run would all be below m_last and be dropped as
            // old.
            m_last = m_acked = m_count = 0;
            send(HelloAck, seq, 0, b);
            break;
        case Flood:
        case Last:
            // Repeated or older numbers are neither counted nor acknowledged, so m_count falls
            // behind m_last by the number of messages lost.
            if (seq > m_last) {
                m_last = seq;
                ++m_count;
                // Last forces an acknowledgement for a remainder smaller than m_ackEvery, as the
                // multiple of perRun does for the peer link.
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
    // The functions are set at the end of a successful setUp; until then they are empty, and
    // tearDown tests send to learn whether there is a transport to use.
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
        // A message published before the subscription has reached the publisher is lost without an
        // error, so one hello is not enough. About ten are sent per second.
        t.send(Hello, n);
        char kind;
        qint64 seq, count;
        QElapsedTimer wait;
        wait.start();
        // Other kinds, such as acknowledgements left from a run that failed, are read and dropped
        // here.
        while (wait.elapsed() < 100 && t.receive(&kind, &seq, &count, 100)) {
            if (kind == HelloAck)
                return true;
        }
    }
    *note = QStringLiteral("the subscriber does not answer");
    return false;
}

// Performs one complete run: hello, round trips, then the phases asked for. The hello resets the
// subscriber's counters, which is why the numbers can start at 1 on each call.
[[maybe_unused]] Result runMessages(Transport &t, const Settings &s, qint64 child)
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
    // Reads until nothing has come for 50 ms. Left in the queue, these answers would be read
    // inside the first timed round trip.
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
            // Anything else is skipped and the wait begins again, so the five seconds apply to
            // each message received, not to the round trip as a whole.
            if (kind == Pong && seq == i)
                break;
        }
        micros.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    r.p50 = percentile(micros, 0.50);
    r.p99 = percentile(micros, 0.99);

    // Shared by both phases: the plain phase continues the numbering, and its count has to be set
    // against that of the window phase.
    qint64 acked = 0, notified = 0;
    const auto take = [&](char k, qint64 q, qint64 c) {
        // Only a newer acknowledgement counts, so an old one cannot shrink acked and narrow the
        // window.
        if (k == Ack && q > acked) {
            acked = q;
            notified = c;
        }
    };
    // Messages with a window in flight.
    if (s.windowPhase) {
        const qint64 total = s.updates;
        qint64 sent = 0;
        Meter meter(child, "window");
        while (acked < total) {
            if (sent < total && sent - acked < s.window) {
                ++sent;
                // The final message is marked, so that the subscriber acknowledges it whatever the
                // distance to the last acknowledgement.
                t.send(sent == total ? Last : Flood, sent);
                // Takes the answers that are already there without waiting, which keeps the window
                // open as long as the subscriber keeps up.
                while (t.poll(&kind, &seq, &count))
                    take(kind, seq, count);
            } else {
                // Reached when the window is full or everything has been sent; there is nothing to
                // do then but wait for an answer.
                if (!t.receive(&kind, &seq, &count, kTimeoutMs)) {
                    r.note = QStringLiteral("only %1 of %2 messages acknowledged").arg(acked).arg(total);
                    return r;
                }
                take(kind, seq, count);
            }
        }
        meter.finish(r.window, notified, s.updates);
    }
    // The same number sent back to back; the answers are taken after the
    // last one.
    if (s.plainPhase) {
        // Numbers go from updates + 1 to twice updates even if the window phase was left out; the
        // subscriber accepts the jump because it asks only for growing numbers.
        const qint64 start = s.updates, total = 2 * qint64(s.updates);
        const qint64 countBefore = notified;
        Meter meter(child, "plain");
        for (qint64 i = start + 1; i <= total; ++i)
            t.send(i == total ? Last : Flood, i);
        while (acked < total) {
            if (!t.receive(&kind, &seq, &count, kTimeoutMs)) {
                r.note = QStringLiteral("plain: only %1 of %2 messages acknowledged").arg(acked - start).arg(s.updates);
                return r;
            }
            take(kind, seq, count);
        }
        // The subscriber does not reset its count between the phases: 40000 at the end less 20000
        // after the window phase gives 20000 for this one.
        meter.finish(r.plain, notified - countBefore, s.updates);
    }
    r.ok = true;
    return r;
}

// ----------------------------------------------------------------- ZeroMQ
#ifdef TARN_BENCH_ZMQ

QString lastEndpoint(void *socket)
{
    char endpoint[256];
    size_t size = sizeof endpoint;
    // Bound with a wildcard port, the socket reports here the endpoint with the actual port, which
    // the other process needs to connect.
    zmq_getsockopt(socket, ZMQ_LAST_ENDPOINT, endpoint, &size);
    return QString::fromLatin1(endpoint);
}

void *zmqSocket(void *context, int type)
{
    void *s = zmq_socket(context, type);
    // A PUB socket drops messages for a subscriber whose queue has reached its high-water mark, so
    // the mark is set far above the default number of updates; the plain phase would lose messages
    // otherwise. Linger 0 lets the context end without waiting for unsent messages. The marks have
    // to be set before bind or connect to apply to those connections.
    const int hwm = 1000000, linger = 0;
    zmq_setsockopt(s, ZMQ_SNDHWM, &hwm, sizeof hwm);
    zmq_setsockopt(s, ZMQ_RCVHWM, &hwm, sizeof hwm);
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    // A SUB socket receives nothing until it has a subscription; one of length 0 matches every
    // message.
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
    // Sent once the bind has succeeded and the connect has been accepted; the writer then connects
    // its own SUB socket to this endpoint.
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
            // A signal interrupted the call; that is no failure of the socket, so the loop goes
            // on. Other errors end the child.
            if (zmq_errno() == EINTR)
                continue;
            break;
        }
        if (!state.onMessage(in, n, send))
            break;
    }
    // Both sockets have to be closed before zmq_ctx_term, which blocks as long as one is open.
    zmq_close(sub);
    zmq_close(pub);
    zmq_ctx_term(context);
    return 0;
}

class ZmqBench : public Bench
{
public:
    explicit ZmqBench(const Settings &s) : m_settings(s) {}
    bool setUp(QString *note) override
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
        // Keeps the measurement on loopback and rejects a line that holds no usable endpoint.
        if (!endpoint.startsWith(QLatin1String("tcp://127.")) || zmq_connect(m_sub, endpoint.toLatin1().constData()) != 0) {
            *note = QStringLiteral("cannot connect to ") + endpoint;
            return false;
        }
        m_transport.send = [this](char kind, qint64 seq) {
            m_out.set(kind, seq);
            // Succeeds only if the whole message was accepted.
            return zmq_send(m_pub, m_out.bytes, kMessageBytes, 0) == kMessageBytes;
        };
        m_transport.receive = [this](char *kind, qint64 *seq, qint64 *count, int timeoutMs) {
            // The waiting is done by the poll, as zmq_recv itself takes no time limit. Once the
            // poll reports input, the receive without flags returns at once.
            zmq_pollitem_t item{m_sub, 0, ZMQ_POLLIN, 0};
            if (zmq_poll(&item, 1, timeoutMs) <= 0)
                return false;
            return take(kind, seq, count, 0);
        };
        m_transport.poll = [this](char *kind, qint64 *seq, qint64 *count) { return take(kind, seq, count, ZMQ_DONTWAIT); };
        return true;
    }
    Result run(int) override { return runMessages(m_transport, m_settings, m_child.pid()); }
    void tearDown() override
    {
        // An empty std::function throws when called, and send is still empty if setUp failed.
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
        // Covers three cases in one: an error, nothing there with ZMQ_DONTWAIT (both -1), and a
        // message too short for the header. The outputs are left untouched then.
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
        // No client id and a clean session, so nothing is kept from earlier connections. The
        // object itself is handed over as user data and comes back as self in the callbacks.
        m_client = mosquitto_new(nullptr, true, this);
        // Messages go out at once, as ZeroMQ's and the peer link's do.
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_message_callback_set(m_client, [](mosquitto *, void *self, const mosquitto_message *m) {
            static_cast<MqttClient *>(self)->onMessage(m);
        });
        mosquitto_connect_callback_set(m_client, [](mosquitto *, void *self, int rc) {
            // Tells the loop in connect() how the broker answered: 1 accepted, -1 refused, with 0
            // meaning no answer yet.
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
        // mosquitto_connect returns before the broker's answer has been handled. With no loop
        // thread, the callback runs only inside mosquitto_loop, so the loop is turned here until
        // it has.
        while (m_connected == 0 && clock.elapsed() < timeoutMs) {
            if (mosquitto_loop(m_client, 50, 1) != MOSQ_ERR_SUCCESS)
                return false;
        }
        // Does not wait for the broker to confirm the subscription; the repeated hellos in hello()
        // bridge that time.
        return m_connected > 0 && mosquitto_subscribe(m_client, nullptr, subscribeTo, 0) == MOSQ_ERR_SUCCESS;
    }
    bool publish(const char *topic, const char *bytes, int size)
    {
        // Quality of service 0 and not retained: no confirmation and no stored copy, which is
        // closest to what PUB/SUB does.
        return mosquitto_publish(m_client, nullptr, topic, size, bytes, 0, false) == MOSQ_ERR_SUCCESS;
    }
    // Takes the next message, waiting up to timeoutMs.
    bool next(std::vector<char> *bytes, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        // One turn of the loop may queue several messages. Later calls then take them from the
        // queue without touching the network.
        while (m_queue.empty()) {
            const qint64 left = timeoutMs - clock.elapsed();
            if (left < 0 || mosquitto_loop(m_client, int(left), 1) != MOSQ_ERR_SUCCESS)
                return false;
            // With a timeout of 0 the network is served at most once, which makes this the poll of
            // the transport.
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
        // Also ends when the connection breaks, so a child does not stay behind after its broker
        // has gone. done() is looked at after each turn, at the latest after about a second.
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
        // The payload belongs to the library and is freed after the callback, so the queue keeps a
        // copy.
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
        // Lives in a block of its own, so that the client is destroyed before
        // mosquitto_lib_cleanup is called.
        MqttClient client;
        SubscriberState state(ackEvery);
        Message out;
        bool quit = false;
        // Set before connecting, so that no message ends up in the queue, which this child does
        // not read.
        client.direct = [&](const char *b, int n) {
            const bool goOn = state.onMessage(b, n, [&](char kind, qint64 seq, qint64 count, const char *) {
                out.set(kind, seq, count);
                client.publish("bench/reply", out.bytes, kMessageBytes);
            });
            // Runs inside mosquitto_loop and cannot leave it from here; runUntil sees the flag
            // when the current turn is over.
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
    // The broker is often installed in a system directory that is not in an ordinary user's search
    // path.
    if (p.isEmpty())
        p = QStandardPaths::findExecutable(QStringLiteral("mosquitto"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    return p;
}

class MqttBench : public Bench
{
public:
    // Paired with the cleanup in the destructor. It has to come before the first MqttClient is
    // made.
    explicit MqttBench(const Settings &s) : m_settings(s) { mosquitto_lib_init(); }
    ~MqttBench()
    {
        // The client disconnects while the broker still runs, and is gone before the library is
        // cleaned up.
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
    bool setUp(QString *note) override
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
        // No limit on queued messages, because the broker would otherwise drop some when the plain
        // phase outruns the subscriber. No delay on TCP, to match the clients.
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                  "max_queued_messages 0\nset_tcp_nodelay true\nlog_dest stderr\nlog_type error\n")
                       .arg(port)
                       .toUtf8());
        // Writes out the buffered text; the broker reads the file as soon as it starts.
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
        // A started process need not be listening yet, so connecting is tried for up to ten
        // seconds, and given up early if the broker exits.
        while (!connected && clock.elapsed() < 10000 && m_broker.state() == QProcess::Running) {
            // A new client for each attempt, so that m_connected begins at 0 again.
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
            // The payload must hold the whole header before it is read. A shorter one is consumed
            // and reported like a timeout.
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
    Result run(int) override { return runMessages(m_transport, m_settings, m_child.pid()); }
    void tearDown() override
    {
        // As with ZeroMQ, send is set only after a complete setUp.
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

double median(std::vector<double> v)
{
    // Works on a copy, so the results keep their order. An even number of values takes the mean of
    // the middle two: 1, 2, 4, 9 gives 3. The vector must not be empty; callers check for results
    // first.
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One measured system and its results.
struct System
{
    QString key; // as --only names it
    const char *name;
    const char *payload;
    std::unique_ptr<Bench> bench;
    bool up = false;
    // Holds successful runs only, so the medians are not distorted by runs that stopped halfway.
    std::vector<Result> results;

    std::vector<double> each(const std::function<double(const Result &)> &field) const
    {
        std::vector<double> v;
        for (const Result &r : results)
            v.push_back(field(r));
        return v;
    }
    double medianOf(const std::function<double(const Result &)> &field) const { return median(each(field)); }
};

// The phases measured, with their names and fields.
struct PhaseField
{
    const char *name;
    // A pointer to member, so that the printing code can go through the phases in a loop instead
    // of naming window and plain each time.
    Phase Result::*phase;
};
std::vector<PhaseField> phasesOf(const Settings &s)
{
    // Empty if neither phase was chosen; the printed lines then show round trips alone.
    std::vector<PhaseField> phases;
    if (s.windowPhase)
        phases.push_back({"window", &Result::window});
    if (s.plainPhase)
        phases.push_back({"plain", &Result::plain});
    return phases;
}

void printRun(const System &sys, const Settings &s, int run, const Result &r)
{
    if (!r.ok) {
        printf("%-10s run %d failed: %s\n", sys.name, run, qPrintable(r.note));
        fflush(stdout);
        return;
    }
    QString text;
    for (const PhaseField &f : phasesOf(s)) {
        const Phase &p = r.*f.phase;
        text += QStringLiteral("%1 %2/s (%3 notified%4), ")
                    .arg(QLatin1String(f.name))
                    .arg(p.updatesPerSecond, 7, 'f', 0)
                    .arg(p.notified)
                    .arg(p.merged > 0 ? QStringLiteral(", %1 merged").arg(p.merged) : QString());
    }
    printf("%-10s run %d: %sround trip p50 %4.0f us, p99 %4.0f us\n", sys.name, run, qPrintable(text), r.p50, r.p99);
    fflush(stdout);
}

void printSummary(const System &sys, const Settings &s)
{
    // No run succeeded: there is nothing to take a median of, and the failures have been printed
    // already.
    if (sys.results.empty())
        return;
    QString rates, usage;
    // Starts at the number written and falls to the worst phase of the worst run, so "all
    // notified" is claimed only if it holds for each of them.
    qint64 fewest = s.updates;
    for (const PhaseField &f : phasesOf(s)) {
        // Takes the median of each figure separately, so the figures on one line may come from
        // different runs.
        const auto of = [&](double Phase::*field) { return sys.medianOf([&](const Result &r) { return (r.*f.phase).*field; }); };
        for (const Result &r : sys.results)
            fewest = std::min(fewest, (r.*f.phase).notified);
        rates += QStringLiteral("%1 %2 updates/s, ").arg(QLatin1String(f.name)).arg(of(&Phase::updatesPerSecond), 7, 'f', 0);
        usage += QStringLiteral("%1%2 %3 us on a processor, %4 us waiting for one, %5 sleeps")
                     .arg(usage.isEmpty() ? QString() : QStringLiteral("; "), QLatin1String(f.name))
                     .arg(of(&Phase::cpuMicros), 0, 'f', 1)
                     .arg(of(&Phase::waitMicros), 0, 'f', 1)
                     .arg(of(&Phase::sleeps), 0, 'f', 2);
    }
    const QString notified = fewest == s.updates ? QStringLiteral("all %1 notified in every run").arg(s.updates)
                                                 : QStringLiteral("as few as %1 of %2 notified").arg(fewest).arg(s.updates);
    printf("%-10s %s: %sround trip p50 %4.0f us, p99 %4.0f us (medians of %d; %s)\n", sys.name, sys.payload,
           qPrintable(rates), sys.medianOf([](const Result &r) { return r.p50; }),
           sys.medianOf([](const Result &r) { return r.p99; }), int(sys.results.size()), qPrintable(notified));
    if (!usage.isEmpty())
        printf("%-10s per update, both processes: %s\n", "", qPrintable(usage));
    fflush(stdout);
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // The first field is the average over the last minute.
    return QString::fromLatin1(file.readAll().split(' ').value(0));
}

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on, so under a restricted affinity no more busy
    // loops are started than can be placed.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return QThread::idealThreadCount();
}

// The busy loops of --load: one spinning thread each, until the standard
// input closes.
int loadChild(int threads)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> loops;
    for (int i = 0; i < threads; ++i) {
        loops.emplace_back([&stop] {
            // volatile keeps the compiler from removing a loop that has no other effect.
            volatile unsigned long spins = 0;
            while (!stop.load(std::memory_order_relaxed))
                spins = spins + 1;
        });
    }
    say("LOADED");
    char buffer[256];
    // Blocks until the parent closes the pipe or an error occurs; what is read does not matter.
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    stop = true;
    // A std::thread must be joined before it is destroyed, or the program is terminated.
    for (std::thread &t : loops)
        t.join();
    return 0;
}

int child(const QStringList &args)
{
    const QString kind = args.value(0);
    // The second value after the kind differs: a port, an endpoint or a number of threads. For
    // load this third argument is absent and reads as 0, which is not used.
    const int ackEvery = args.value(2).toInt();
    if (kind == QLatin1String("load"))
        return loadChild(std::max(1, args.value(1).toInt()));
    // At least 1, because the child divides by it to find the end of a phase.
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
    // An unknown kind, or a transport this program was built without.
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Before any other parsing and output, since the parent reads the child's standard output.
    if (args.value(0) == QLatin1String("--child"))
        return child(args.mid(1));

    Settings s;
    QStringList numbers;
    for (int i = 0; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--load"))
            s.load = true;
        else if (args.at(i) == QLatin1String("--threads"))
            g_threads = true;
        else if (args.at(i) == QLatin1String("--phases") && i + 1 < args.size()) {
            const QString phases = args.at(++i);
            // The option replaces the default of both phases: with plain alone, the window phase
            // is switched off.
            s.windowPhase = phases.contains(QLatin1String("window"));
            s.plainPhase = phases.contains(QLatin1String("plain"));
        }
        else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size())
            s.only = args.at(++i).split(QLatin1Char(','), Qt::SkipEmptyParts);
        else
            numbers.append(args.at(i));
    }
    // Arguments that are not options fill the positions in order: 500 1000 sets the round trips
    // and the updates and leaves window and runs as they are. Missing, unreadable, zero or
    // negative numbers keep the default, so later code can divide by updates and take percentiles.
    const auto number = [&](int i, int fallback) {
        bool ok = false;
        const int v = numbers.value(i).toInt(&ok);
        return ok && v > 0 ? v : fallback;
    };
    s.roundTrips = number(0, s.roundTrips);
    s.updates = number(1, s.updates);
    s.window = number(2, s.window);
    s.runs = number(3, s.runs);
    const int loops = processors();
    printf("%d updates (window: %d in flight; plain: back to back), %d round trips, %d run(s), systems taking turns; "
           "all over 127.0.0.1; %s; load average %s\n",
           s.updates, s.window, s.roundTrips, s.runs,
           s.load ? qPrintable(QStringLiteral("a busy loop on each of %1 processors").arg(loops)) : "no added load",
           qPrintable(loadAverage()));
    fflush(stdout);

    std::vector<System> systems;
    const auto wanted = [&](const char *key) { return s.only.isEmpty() || s.only.contains(QLatin1String(key)); };
    if (wanted("peerlink"))
        systems.push_back(System{QStringLiteral("peerlink"), "peer link", "256 doubles", std::make_unique<PeerLinkBench>(s)});
#ifdef TARN_BENCH_ZMQ
    if (wanted("zmq"))
        systems.push_back(System{QStringLiteral("zmq"), "ZeroMQ", "2048 bytes ", std::make_unique<ZmqBench>(s)});
#else
    printf("ZeroMQ     not measured: built without libzmq (Debian package libzmq3-dev)\n");
#endif
#ifdef TARN_BENCH_MQTT
    if (wanted("mqtt"))
        systems.push_back(System{QStringLiteral("mqtt"), "mosquitto", "2048 bytes ", std::make_unique<MqttBench>(s)});
#else
    printf("mosquitto  not measured: built without libmosquitto (Debian package libmosquitto-dev)\n");
#endif
    // All systems are set up before anything is measured. One that fails stays in the list with up
    // false and is skipped in the runs.
    for (System &sys : systems) {
        QString note;
        sys.up = sys.bench->setUp(&note);
        if (!sys.up)
            printf("%-10s not measured: %s\n", sys.name, qPrintable(note));
    }
    fflush(stdout);

    std::unique_ptr<Child> load;
    // The load starts after the set-up, so that the time limits there are not strained by the busy
    // loops.
    if (s.load) {
        load.reset(new Child);
        if (!load->start({QStringLiteral("load"), QString::number(loops)}) || !load->expect(QStringLiteral("LOADED"))) {
            printf("the busy loops did not start\n");
            return 1;
        }
    }
    // The systems take turns run by run, so that they share the machine's
    // load alike.
    for (int run = 1; run <= s.runs; ++run) {
        for (System &sys : systems) {
            if (!sys.up)
                continue;
            const Result r = sys.bench->run(run);
            if (r.ok)
                sys.results.push_back(r);
            // A single successful run is left to the summary, which would show the same figures.
            if (s.runs > 1 || !r.ok)
                printRun(sys, s, run, r);
        }
    }
    // Destroying the Child ends the busy loops, so they do not slow down the tear-down.
    load.reset();
    for (System &sys : systems)
        sys.bench->tearDown();

    for (const System &sys : systems)
        printSummary(sys, s);
    const System *peer = nullptr, *zmq = nullptr;
    // The pointers lead into the vector, which is not changed any more from here on.
    for (const System &sys : systems) {
        if (sys.key == QLatin1String("peerlink") && !sys.results.empty())
            peer = &sys;
        if (sys.key == QLatin1String("zmq") && !sys.results.empty())
            zmq = &sys;
    }
    if (peer && zmq) {
        // Divides medians, peer link by ZeroMQ: for updates per second a value above 1 favours the
        // peer link, for round trips one below 1 does.
        const auto ratio = [&](const std::function<double(const Result &)> &field) {
            return peer->medianOf(field) / zmq->medianOf(field);
        };
        QString rates;
        for (const PhaseField &f : phasesOf(s))
            rates += QStringLiteral("%1 %2x, ")
                         .arg(QLatin1String(f.name))
                         .arg(ratio([&](const Result &r) { return (r.*f.phase).updatesPerSecond; }), 0, 'f', 2);
        printf("peer link / ZeroMQ: updates/s %sround trip p50 %.2fx, p99 %.2fx\n", qPrintable(rates),
               ratio([](const Result &r) { return r.p50; }), ratio([](const Result &r) { return r.p99; }));
    }
    printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
