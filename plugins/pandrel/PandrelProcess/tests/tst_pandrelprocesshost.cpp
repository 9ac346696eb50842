// The external-program runner inside the runtime host (service mode): a host
// ended with SIGTERM leaves no child of the runner behind.
#include "hostrun.h"
#include "proctable.h"
#include "signalwaiter.h"
#include "tempdir.h"

#include <QtTest>

#include <csignal>

using tarntest::ChildProcess;

class tst_PandrelProcessHost : public QObject
{
    Q_OBJECT
private slots:
    void sigtermEndsTheChild();
};

void tst_PandrelProcessHost::sigtermEndsTheChild()
{
    tarntest::TempDir t;
    const QString dir = t.filePath("settings");
    // The argument 603 marks this sleep among the host's children, and ten minutes outlast both 60
    // s waits below.
    QVERIFY(hostrun::configure(dir, "Sleeper", TARN_PANDRELPROCESS_PLUGIN, {"PROCESS=sleep", "ARGS=603"}));
    hostrun::setPeerSettings(dir, hostrun::freePort(), {});

    ChildProcess host;
    QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
    const qint64 hostPid = host.process().processId();
    proctable::Process sleeper;
    QVERIFY2(tarntest::waitUntil(
                 [&] {
                     // Keeps the last lookup in sleeper for the check at the end; a pid of 0 means
                     // no such child yet, so the wait goes on.
                     sleeper = proctable::child(hostPid, {"sleep", "603"});
                     return sleeper.pid != 0;
                 },
                 60000),
             qPrintable(host.standardError()));

    host.signal(SIGTERM);
    QVERIFY(host.waitForFinished(60000));
    // Checked only once the host has exited. The sleep could not have run out by then, so a dead
    // pid means it was ended early.
    QVERIFY2(!proctable::alive(sleeper.pid), qPrintable(host.standardError()));
}

QTEST_GUILESS_MAIN(tst_PandrelProcessHost)
#include "tst_pandrelprocesshost.moc"
