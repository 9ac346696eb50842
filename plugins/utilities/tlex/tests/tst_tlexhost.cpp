// A compiled and linked program run by the real host in service mode,
// named by a parameter line of a record made with ostrelconf.
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

#include "childprocess.h"
#include "hostrun.h"
#include "signalwaiter.h"
#include "tlexfixture.h"

using tarntest::ChildProcess;

namespace {

// Counts 1 to 5 every 100 ms and PRINTs each count.
const char *const counterSource = "@COUNT INT [ 1 ]\n"
                                  "ATTACH @COUNT PO 0 1 \"HostRun.Count\"\n"
                                  "$tick START\n"
                                  "INC @COUNT\n"
                                  "UPDATE @COUNT\n"
                                  "PRINT @COUNT\n"
                                  "RETURN\n"
                                  "ENDPROC\n"
                                  "$main START\n"
                                  "MULTI_TIMER $tick, 5, 100\n"
                                  "EXIT\n"
                                  "ENDPROC\n";

// The PRINT lines of the host's standard error ("1," ...), in order.
QStringList printed(const QString &log)
{
    // The prefix and the quotes are optional, so `tarn.tlex: "3,"` and a bare `3,` both yield
    // "3,". The anchors keep out log lines that merely contain a number.
    static const QRegularExpression count(QStringLiteral("^(?:tarn.tlex: )?\"?(\\d+,)\"?\\s*$"));
    QStringList lines;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = count.match(line);
        if (match.hasMatch())
            lines << match.captured(1);
    }
    return lines;
}

} // namespace

// Goes the whole way from source text to a separate host process and judges it only by its
// standard error, state and exit, so plugins/libtlex.so has to be built first.
class TestTlexHost : public QObject
{
    Q_OBJECT

private slots:
    void runsInTheHost_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("refusedWindow");
        QTest::newRow("program") << QStringList{} << false;
        // The extra line goes into the record ahead of TLEX=, and the flag says that the host must
        // then report running without a window.
        QTest::newRow("with a debug line") << QStringList{QStringLiteral("--debug")} << true;
    }
    void runsInTheHost()
    {
        QFETCH(QStringList, extra);
        QFETCH(bool, refusedWindow);
        tarntest::TempDir t;
        const QString program = tlextest::build(t, QString::fromLatin1(counterSource), QStringLiteral("count.tlv"));
        QVERIFY(!program.isEmpty());
        const QString dir = t.filePath("settings");
        QVERIFY(hostrun::configure(dir, "Counter", tarntest::ChildProcess::binary("plugins/libtlex.so"),
                                   extra + QStringList{"TLEX=" + program}));
        hostrun::setPeerSettings(dir, hostrun::freePort(), {});

        ChildProcess host;
        QVERIFY(hostrun::start(host, t.path(), {"-d", "-c", dir}));
        // Each poll parses the whole standard error again. Five counts at 100 ms need about half a
        // second, so the 20 s only leave room for a slow start.
        const bool counted = tarntest::waitUntil([&] { return printed(host.standardError()).size() >= 5; }, 20000);
        QVERIFY2(counted, qPrintable(host.standardError()));
        // The timer has run out; the host lives on until it is told to quit.
        tarntest::settle(300);
        QCOMPARE(host.process().state(), QProcess::Running);
        // A SIGTERM that nobody handles would show as CrashExit, so NormalExit with code 0 proves
        // an orderly shutdown.
        host.signal(SIGTERM);
        QVERIFY(host.waitForFinished(15000));
        QCOMPARE(host.exitStatus(), QProcess::NormalExit);
        QCOMPARE(host.exitCode(), 0);
        // Read again after the exit because the wait above asks for at least five counts: a sixth
        // one would fail the exact comparison here.
        const QString log = host.standardError();
        QCOMPARE(printed(log), (QStringList{"1,", "2,", "3,", "4,", "5,"}));
        QVERIFY2(log.contains("TLex Started"), qPrintable(log));
        // Comparing with the flag also checks that the message is absent in the row without
        // --debug.
        QCOMPARE(log.contains("TLex: no window in service mode, running without it"), refusedWindow);
    }
};

QTEST_GUILESS_MAIN(TestTlexHost)
#include "tst_tlexhost.moc"
