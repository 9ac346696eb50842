// The persistent-publication list inside the runtime host (service mode),
// driven through the text-line gateway: the road map and the values of the
// listed names come back after a SIGTERM and a restart; a name taken off the
// list does not; a full disk keeps the last store that was written and says
// so in "Errors".
#include "fullfilesystem.h"
#include "hostrun.h"
#include "persistencesettingretention.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>

#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

using tarntest::ChildProcess;

namespace {

// A line client of the gateway.
class Gateway
{
public:
    bool connectTo(quint16 port)
    {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        return m_socket.waitForConnected(5000);
    }
    // The line break ends the command; the flush hands the bytes to the system without waiting for
    // an event loop.
    void send(const QString &line)
    {
        m_socket.write((line + QLatin1Char('\n')).toUtf8());
        m_socket.flush();
    }
    // Waits for the line, among all received so far.
    bool waitForLine(const QString &line, int timeoutMs = 10000)
    {
        return waitForLineWith([&](const QString &l) { return l == line; }, timeoutMs);
    }
    // Every line since the connection was made is searched, so an answer that came before the call
    // is still found. For the same reason an old line with the same text also matches: a step must
    // wait for a text that did not occur earlier on this connection.
    bool waitForLineWith(const std::function<bool(const QString &)> &matches, int timeoutMs = 10000)
    {
        return tarntest::waitUntil(
            [&] {
                // A read can end in the middle of a line. The rest stays in m_pending until its
                // line break arrives: "READDATA,Te" followed by "mp,0" and a break becomes one
                // line. Decoding whole lines also keeps a multi-byte character from being split.
                m_pending += m_socket.readAll();
                int end;
                while ((end = m_pending.indexOf('\n')) >= 0) {
                    m_lines << QString::fromUtf8(m_pending.left(end));
                    m_pending.remove(0, end + 1);
                }
                return std::any_of(m_lines.cbegin(), m_lines.cend(), matches);
            },
            timeoutMs);
    }
    QStringList lines() const { return m_lines; }

private:
    QTcpSocket m_socket;
    QByteArray m_pending;
    QStringList m_lines;
};

} // namespace

class tst_TresselHost : public QObject
{
    Q_OBJECT
private slots:
    void listSurvivesRestart();
    void fullDiskKeepsLastStore();

private:
    bool startHost(const QString &settings);
    bool stopHost();

    tarntest::TempDir m_dir;
    std::unique_ptr<ChildProcess> m_host;
    // Must be set before startHost(), which looks for this port in the host's output.
    quint16 m_port = 0;
};

bool tst_TresselHost::startHost(const QString &settings)
{
    // A new object for every start, so the listening text of the run before cannot be taken for
    // that of this one.
    m_host = std::make_unique<ChildProcess>();
    if (!hostrun::start(*m_host, m_dir.path(), {"-d", "-c", settings}))
        return false;
    const QString listening = QStringLiteral("port %1, clients from").arg(m_port);
    // The gateway is loaded by the host as a plugin, so a running process alone does not mean that
    // a client can connect; the text on standard error does.
    return tarntest::waitUntil([&] { return m_host->standardError().contains(listening); }, 20000);
}

// False when the host has not ended within 15 seconds of the signal.
bool tst_TresselHost::stopHost()
{
    m_host->signal(SIGTERM);
    return m_host->waitForFinished(15000);
}

void tst_TresselHost::listSurvivesRestart()
{
    const QString dir = m_dir.filePath("settings");
    // One port for all three starts, because the gateway's configuration is written only once.
    m_port = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "Line1", TARN_TRESSEL_PLUGIN, {}));
    QVERIFY(hostrun::configure(dir, "Gate", TARN_PANDREL_PLUGIN, {QStringLiteral("PORT=%1").arg(m_port)}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    QVERIFY2(startHost(dir), qPrintable(m_host->standardError()));
    {
        Gateway gate;
        QVERIFY(gate.connectTo(m_port));
        gate.send("NOTIFY,Line1Tressel.Resident");
        // An answer without values: the road map is empty on the first start.
        QVERIFY(gate.waitForLine("READDATA,Line1Tressel.Resident"));
        // The number after the name is the index of the first value written, the rest are the
        // values.
        gate.send("UPDATE,Line1Tressel.Resident,0,NULL,Speed:4,Temp");
        QVERIFY(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:4,Temp"));
        gate.send("NOTIFY,Speed,Temp");
        // Speed:4 gave four zeros, Temp without a count gave one.
        QVERIFY(gate.waitForLine("READDATA,Speed,0,0,0,0"));
        QVERIFY(gate.waitForLine("READDATA,Temp,0"));
        gate.send("UPDATEF,Speed,0,1.5,2.5,3.5,4.5");
        gate.send("UPDATEF,Temp,0,21.5");
        // Waiting for the new values to come back makes sure that the host has taken them before
        // it gets SIGTERM.
        QVERIFY(gate.waitForLine("READDATA,Speed,1.5,2.5,3.5,4.5"));
        QVERIFY(gate.waitForLine("READDATA,Temp,21.5"));
    }
    QVERIFY(stopHost());

    QVERIFY2(startHost(dir), qPrintable(m_host->standardError()));
    {
        Gateway gate;
        QVERIFY(gate.connectTo(m_port));
        // Nothing has been written in this run, so the values that answer can only come from the
        // retention store.
        gate.send("NOTIFY,Line1Tressel.Resident,Speed,Temp");
        QVERIFY2(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:4,Temp"), qPrintable(gate.lines().join('\n')));
        QVERIFY2(gate.waitForLine("READDATA,Speed,1.5,2.5,3.5,4.5"), qPrintable(gate.lines().join('\n')));
        QVERIFY2(gate.waitForLine("READDATA,Temp,21.5"), qPrintable(gate.lines().join('\n')));

        // Temp leaves the list; its later values are not kept.
        gate.send("UPDATE,Line1Tressel.Resident,2,NULL");
        // Index 2 is Temp's slot; the two entries before it stay.
        QVERIFY(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:4,NULL"));
        gate.send("UPDATEF,Temp,0,99.5");
        // The publication still takes and reports changes after the plugin let go of it; only its
        // retention has ended.
        QVERIFY(gate.waitForLine("READDATA,Temp,99.5"));
        gate.send("UPDATEF,Speed,0,5.5");
        // One value written at index 0 changes the first of the four and leaves the others.
        QVERIFY(gate.waitForLine("READDATA,Speed,5.5,2.5,3.5,4.5"));
    }
    QVERIFY(stopHost());

    QVERIFY2(startHost(dir), qPrintable(m_host->standardError()));
    {
        Gateway gate;
        QVERIFY(gate.connectTo(m_port));
        gate.send("NOTIFY,Line1Tressel.Resident,Speed,Temp");
        QVERIFY2(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:4,NULL"), qPrintable(gate.lines().join('\n')));
        QVERIFY2(gate.waitForLine("READDATA,Speed,5.5,2.5,3.5,4.5"), qPrintable(gate.lines().join('\n')));
        // The whole line is compared, so this matches only an answer without values: neither 21.5,
        // stored while Temp was listed, nor 99.5 came back.
        QVERIFY2(gate.waitForLine("READDATA,Temp"), qPrintable(gate.lines().join('\n')));
    }
    QVERIFY(stopHost());
}

void tst_TresselHost::fullDiskKeepsLastStore()
{
    // The host's settings folder, with its retention store, on a small
    // filesystem that fills while the host runs.
    tarntest::FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    const QString dir = fs.path();
    const QString store = QDir(dir).filePath(QStringLiteral("Ostrel.Retension"));
    m_port = hostrun::freePort();
    QVERIFY(hostrun::configure(dir, "Line1", TARN_TRESSEL_PLUGIN, {}));
    QVERIFY(hostrun::configure(dir, "Gate", TARN_PANDREL_PLUGIN, {QStringLiteral("PORT=%1").arg(m_port)}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});
    // Reads the file anew at each call, so it can be polled. The result is empty when the file
    // cannot be opened or does not hold the name.
    const auto stored = [&](const QString &name) {
        QFile file(store);
        QHash<QString, ZentVArray> values;
        if (file.open(QIODevice::ReadOnly))
            PersistenceSettingRetention::decode(file.readAll(), values);
        return values.value(name);
    };

    QVERIFY2(startHost(dir), qPrintable(m_host->standardError()));
    QByteArray saved;
    {
        Gateway gate;
        QVERIFY(gate.connectTo(m_port));
        gate.send("NOTIFY,Line1Tressel.Resident");
        QVERIFY(gate.waitForLine("READDATA,Line1Tressel.Resident"));
        gate.send("UPDATE,Line1Tressel.Resident,0,NULL,Speed:2");
        QVERIFY(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:2"));
        gate.send("NOTIFY,Speed");
        QVERIFY2(gate.waitForLine("READDATA,Speed,0,0"), qPrintable(gate.lines().join('\n')));
        gate.send("UPDATEF,Speed,0,1.5,2.5");
        // Waits for the file, not for the gateway's answer: the answer would show only that the
        // publication changed, not that the change is on disk.
        QVERIFY(tarntest::waitUntil([&] { return stored(QStringLiteral("Speed")) == ZentVArray{1.5f, 2.5f}; }, 10000));
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The bytes of the last store written while there was room, for the comparison after the
        // stop.
        saved = file.readAll();

        // Filled before the next two changes are sent, so neither of them finds room on the disk.
        QVERIFY(fs.fill());
        gate.send("NOTIFY,Errors");
        gate.send("UPDATE,Line1Tressel.Resident,0,NULL,Speed:2,Temp");
        gate.send("UPDATEF,Speed,0,9.5,9.5");
        // Only the start of the message and the system's reason are compared; whatever stands
        // between them is left open.
        QVERIFY2(gate.waitForLineWith([](const QString &line) {
            return line.startsWith(QLatin1String("READDATA,Errors,Retention store"))
                   && line.contains(QLatin1String("cannot be written: No space left on device"));
        }),
                 qPrintable(gate.lines().join('\n')));
    }
    // The disk is still full here, so a write during the shutdown must not harm the old file
    // either.
    QVERIFY(stopHost());
    QFile file(store);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: a store cut short or emptied by a failed write would show here.
    QCOMPARE(file.readAll(), saved);

    // Started again: the road map and the values of the last write that
    // worked.
    fs.release();
    QVERIFY2(startHost(dir), qPrintable(m_host->standardError()));
    {
        Gateway gate;
        QVERIFY(gate.connectTo(m_port));
        gate.send("NOTIFY,Line1Tressel.Resident,Speed");
        // Temp was listed only after the disk was full, so it is missing from the restored road
        // map.
        QVERIFY2(gate.waitForLine("READDATA,Line1Tressel.Resident,NULL,Speed:2"), qPrintable(gate.lines().join('\n')));
        // The 9.5 values were never stored, so the pair from before the fill returns.
        QVERIFY2(gate.waitForLine("READDATA,Speed,1.5,2.5"), qPrintable(gate.lines().join('\n')));
    }
    QVERIFY(stopHost());
}

QTEST_GUILESS_MAIN(tst_TresselHost)
#include "tst_tresselhost.moc"
