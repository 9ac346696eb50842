// A second computer of the bus for the tests and the benchmark: it joins
// the bus with a peer-link thread and does what the lines on its standard
// input say, one command a line, printing what it sees on standard output.
//
//   port P | key K | mount E1 E2 ... | unmount
//   sub NAME | quiet NAME (subscribes without printing) | unsub NAME
//   global NAME | mode NAME 0|1|2
//   write NAME INDEX TAG V1,V2,...        values typed: i:1 d:2.5 s:text b:1
//   subwrite NAME INDEX TAG VALUES        subscribes and writes at once
//   subwritelater NAME INDEX TAG VALUES   subscribes, writes once the
//                                         subscription is under way
//   echo NAME                             writes each change back, tag "echo"
//   frames | relays | remote | links | quit
//   retain DIR | resident NAME DEFAULT | burst NAME
//   get NAME INDEX                        prints VALUE NAME INDEX V
#include <QCoreApplication>
#include <map>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <unistd.h>

#include "peerhub.h"
#include "peerlink.h"
#include "persistencesettingretention.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "subscription.h"
#include "talkthread.h"
#include "typedvalues.h"

namespace {

// Ends the line, converts it to UTF-8 and flushes at once: standard output into a pipe is
// block-buffered, so without the flush a reply could sit in the buffer while the driver waits for
// it.
void say(const QString &line)
{
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    fflush(stdout);
}

// Runs the command loop on the main thread's event loop: readInput() cuts standard input into
// lines, command() carries them out, and bus signals are printed in between. Subscriptions made by
// commands live in m_subs by name, so later commands on a name reach the same object.
class Peer : public QObject
{
public:
    Peer()
    {
        m_registry = InitCloudInstance(this);
        m_registry->AllowAutoConnectDaemon(false);
        m_talk.reset(new TalkThread(true));
        // The constructor goes on only once the thread reports that it runs; the port is set after
        // that.
        while (!m_talk->isRunning())
            QThread::msleep(1);
        // Any free port unless a "port" line says otherwise.
        m_talk->setListenPort(0);
        // Passing this as context makes an emission from another thread arrive queued on the main
        // thread, so say() is not entered from two threads through these connections.
        connect(m_registry, &PublicationRegistration::SignalNewRemotePublication, this,
                [](int peer, QString name) { say(QStringLiteral("NEWREMOTE %1 %2").arg(peer).arg(name)); });
        connect(m_registry, &PublicationRegistration::SignalLostRemotePublication, this,
                [](int peer, QString name) { say(QStringLiteral("LOSTREMOTE %1 %2").arg(peer).arg(name)); });
        connect(m_registry, &PublicationRegistration::SignalLostRemoteDescriptor, this,
                [](int peer) { say(QStringLiteral("LOSTPEER %1").arg(peer)); });
        connect(m_registry, &PublicationRegistration::SignalRequestRelay, this,
                [](QString name, int on) { say(QStringLiteral("RELAY %1 %2").arg(name).arg(on)); });
        // Prints the first value of each status publication behind its upper-case name, as in
        // "ERRORS text". These two belong to this object and not to m_subs, so "unsub Errors"
        // leaves them in place.
        for (const QString &status : {QStringLiteral("Errors"), QStringLiteral("Messages")}) {
            auto *s = new Subscription(status, this);
            connect(s, &Subscription::SignalNamedEventOccured, this, [s](QString name, qint16, qint16, QVariant) {
                say(QStringLiteral("%1 %2").arg(name.toUpper(), s->getSnglValue(0).toString()));
            });
        }
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, &Peer::readInput);
    }

    // Subscriptions go first, then the thread. Left to the reverse order of declaration, m_store
    // would be destroyed before m_talk; resetting m_talk here ends the thread while the store
    // still exists.
    ~Peer() override
    {
        m_subs.clear();
        m_talk.reset();
    }

private:
    // Reads once per activation, so it does not wait for more input; whatever exceeds the buffer
    // makes the notifier fire again.
    void readInput()
    {
        char buffer[65536];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Zero is the end of input, a negative result an error; both end the program, so the
        // helper stops when its driver closes the pipe. The notifier is disabled because a
        // descriptor at its end stays readable and would keep firing.
        if (n <= 0) {
            m_stdin->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending.append(buffer, int(n));
        int end;
        // A read can stop inside a line. From "sub A\nwri" the first command runs and "wri" stays
        // in m_pending until its newline comes. Decoding whole lines also keeps a UTF-8 character
        // split between two reads intact.
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
            m_pending.remove(0, end + 1);
            if (!line.isEmpty())
                command(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        }
    }

    // Finds the subscription or creates it without a parent, owned by m_subs. The print argument
    // counts only on creation: "sub A" after "quiet A" stays silent, and "quiet A" after "sub A"
    // goes on printing.
    Subscription *subscription(const QString &name, bool print = true)
    {
        auto it = m_subs.find(name);
        if (it != m_subs.end())
            return it->second.get();
        auto *s = new Subscription(name);
        m_subs[name].reset(s);
        if (!print)
            return s;
        connect(s, &Subscription::SignalNamedEventOccured, this,
                [s](QString name, qint16 index, qint16 count, QVariant tag) {
                    // The signal carries only the range, so the values are read back from the
                    // subscription. Tag and values go into one arg() call, so a "%5" inside the
                    // tag text is not replaced by the values.
                    say(QStringLiteral("EVENT %1 %2 %3 %4 %5")
                            .arg(name)
                            .arg(index)
                            .arg(count)
                            .arg(tag.toString(), typedvalues::format(s->RequestValues(index, count))));
                });
        return s;
    }

    // Splitting at spaces means that no name, tag or value can contain one. readInput() drops
    // blank lines, so there is a first word. A wrong word count falls through to the end: "sub A
    // B" prints "UNKNOWN sub A B". Several commands, such as port, key and write, send no reply on
    // success.
    void command(const QStringList &w)
    {
        const QString &c = w.at(0);
        if (c == QLatin1String("port") && w.size() == 2) {
            m_talk->setListenPort(quint16(w.at(1).toUInt()));
        } else if (c == QLatin1String("key") && w.size() == 2) {
            m_talk->setSharedKey(w.at(1).toUtf8());
        } else if (c == QLatin1String("mount")) {
            m_talk->SlotMountLibraryInstance(w.mid(1), QStringList());
            // The port is read after mounting and sent in the reply, where PeerProcess::mount()
            // picks it up.
            say(QStringLiteral("MOUNTED %1").arg(m_talk->listenPort()));
        } else if (c == QLatin1String("unmount")) {
            m_talk->UnMountLibraryInstance();
            say(QStringLiteral("UNMOUNTED"));
        } else if (c == QLatin1String("sub") && w.size() == 2) {
            subscription(w.at(1));
            say(QStringLiteral("SUBSCRIBED %1").arg(w.at(1)));
        } else if (c == QLatin1String("quiet") && w.size() == 2) {
            subscription(w.at(1), false);
            say(QStringLiteral("SUBSCRIBED %1").arg(w.at(1)));
        } else if (c == QLatin1String("unsub") && w.size() == 2) {
            // Erasing the entry deletes the subscription; a name that is not there is no error and
            // gets the same reply.
            m_subs.erase(w.at(1));
            say(QStringLiteral("UNSUBSCRIBED %1").arg(w.at(1)));
        } else if (c == QLatin1String("global") && w.size() == 2) {
            subscription(w.at(1))->ForceGlobal();
        } else if (c == QLatin1String("mode") && w.size() == 3) {
            m_registry->ReWriteGlobal(w.at(1), PublicationRegistration::LASTCHANCEMODE(w.at(2).toInt()));
        } else if (c == QLatin1String("write") && w.size() == 5) {
            subscription(w.at(1))->Update(typedvalues::parse(w.at(4)), w.at(2).toInt(), QVariant(w.at(3)));
        } else if ((c == QLatin1String("subwrite") || c == QLatin1String("subwritelater")) && w.size() == 5) {
            Subscription *s = subscription(w.at(1), false);
            const ZentVArray values = typedvalues::parse(w.at(4));
            const int index = w.at(2).toInt();
            const QVariant tag(w.at(3));
            // The direct call writes before the event loop runs again after subscribing. The
            // queued one waits for the loop, so it captures copies of the values, index and tag,
            // which are locals here.
            if (c == QLatin1String("subwrite"))
                s->Update(values, index, tag);
            else
                QMetaObject::invokeMethod(
                    this, [s, values, index, tag] { s->Update(values, index, tag); }, Qt::QueuedConnection);
        } else if (c == QLatin1String("echo") && w.size() == 2) {
            Subscription *s = subscription(w.at(1), false);
            connect(s, &Subscription::SignalEventOccured, this, [s](qint16 index, qint16 count, QVariant tag) {
                // Skipping its own tag keeps an echo from answering itself, or two echoing peers
                // from answering each other without end. A change at index 2 with count 3 is
                // written back as those three values at index 2.
                if (tag.toString() != QLatin1String("echo") && tag.toString() != QLatin1String("init"))
                    s->Update(s->RequestValues(index, count), index, QVariant(QStringLiteral("echo")));
            });
        } else if (c == QLatin1String("links")) {
            say(QStringLiteral("LINKS %1 %2").arg(PeerHub::instance()->linkCount()).arg(PeerLink::handshaking()));
        } else if (c == QLatin1String("frames")) {
            say(QStringLiteral("FRAMES %1 %2").arg(PeerLink::dataFramesSent()).arg(PeerLink::dataFramesReceived()));
        } else if (c == QLatin1String("relays")) {
            say(QStringLiteral("RELAYS %1").arg(m_registry->GetRelayRequests().join(QLatin1Char(','))));
        } else if (c == QLatin1String("remote")) {
            say(QStringLiteral("REMOTE %1").arg(m_registry->remotePublicationNames().join(QLatin1Char(','))));
        } else if (c == QLatin1String("retain") && w.size() == 2) {
            m_store.reset(new PersistenceSettingRetention(QStringLiteral("Helper.Retension"), w.at(1)));
            m_registry->AddStorage(m_store.get());
        } else if (c == QLatin1String("resident") && w.size() == 3) {
            // Takes the place of an existing entry of that name and has no printing connection.
            // Only the first parsed value serves as default: "i:5,i:6" passes 5.
            auto *r = new ResidentSubscription(w.at(1), QVariant(), nullptr);
            m_subs[w.at(1)].reset(r);
            m_registry->UseRetainedData(r, typedvalues::parse(w.at(2)).value(0));
            say(QStringLiteral("VALUE %1 %2").arg(w.at(1), typedvalues::format(r->RequestAllValues(0))));
        } else if (c == QLatin1String("get") && w.size() == 3) {
            Subscription *s = subscription(w.at(1), false);
            say(QStringLiteral("VALUE %1 %2 %3")
                    .arg(w.at(1), w.at(2), typedvalues::format(s->RequestValues(qint16(w.at(2).toInt()), 1))));
        } else if (c == QLatin1String("all") && w.size() == 2) {
            // Unlike get, this prints the values without an index.
            Subscription *s = subscription(w.at(1), false);
            say(QStringLiteral("VALUE %1 %2").arg(w.at(1), typedvalues::format(s->RequestAllValues(0))));
        } else if (c == QLatin1String("burst") && w.size() == 2) {
            Subscription *s = subscription(w.at(1));
            auto *timer = new QTimer(this);
            // A zero-interval timer fires on each pass of the event loop, so input is still read
            // between batches. The counter makes each write differ: 1 to 50 in the first batch, 51
            // to 100 in the next. Several bursts share the one sequence, and no command stops
            // them.
            connect(timer, &QTimer::timeout, this, [s, this] {
                for (int i = 0; i < 50; ++i)
                    s->Update(QVariant(++m_counter), 0, QVariant(QStringLiteral("local")));
            });
            timer->start(0);
            say(QStringLiteral("BURSTING"));
        } else if (c == QLatin1String("quit")) {
            // Only asks the event loop to end; complete lines already read after this one are
            // still carried out.
            QCoreApplication::quit();
        } else {
            say(QStringLiteral("UNKNOWN %1").arg(w.join(QLatin1Char(' '))));
        }
    }

    PublicationRegistration *m_registry;
    std::unique_ptr<TalkThread> m_talk;
    std::unique_ptr<PersistenceSettingRetention> m_store;
    std::map<QString, std::unique_ptr<Subscription>> m_subs;
    QSocketNotifier *m_stdin;
    QByteArray m_pending;
    int m_counter = 0;
};

} // namespace

// The inner block destroys the Peer, and with it the subscriptions and the thread, while the
// application object still exists. "BYE" therefore means that the teardown is done, and "READY",
// which PeerProcess::start() waits for, that the constructor has finished.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rc = 0;
    {
        Peer peer;
        say(QStringLiteral("READY"));
        rc = app.exec();
    }
    say(QStringLiteral("BYE"));
    return rc;
}
