/*
 * Drives WorkerThreadFB with real programs and checks the output lines, error lines and exit codes
 * it signals, along with overlapping runs, the working directory, standard input and a missing
 * program. Each test connects a Recorder before the first RunProcess so that no signal is missed,
 * waits for a number of exits, then compares the events in arrival order.
 */
#include <QDir>
#include <QtTest>

#include "signalwaiter.h"
#include "tempdir.h"
#include "workerthreadfb.h"

namespace {

// Everything a runner reports, in arrival order: "out:a|b", "err:e", "exit:3".
class Recorder
{
public:
    explicit Recorder(WorkerThreadFB &runner, const QVariant &tag)
    {
        QObject::connect(&runner, &WorkerThreadFB::SignalLineInput, [this, tag](QVariant data, QStringList lines) {
            // QCOMPARE returns from the lambda on a mismatch, so lines with a wrong tag fail the
            // test and are also left out of events.
            QCOMPARE(data, tag);
            events << QStringLiteral("out:") + lines.join(QLatin1Char('|'));
        });
        QObject::connect(&runner, &WorkerThreadFB::SignalFinishedError,
                         [this, tag](QVariant data, QStringList lines) {
                             QCOMPARE(data, tag);
                             events << QStringLiteral("err:") + lines.join(QLatin1Char('|'));
                         });
        QObject::connect(&runner, &WorkerThreadFB::SignalExit,
                         [this](int code) { events << QStringLiteral("exit:%1").arg(code); });
    }

    // Counts exits since the Recorder was made, not since the last call: after a second run, pass
    // 2.
    bool waitForExits(int n)
    {
        return tarntest::waitUntil([&] { return events.filter(QStringLiteral("exit:")).size() >= n; },
                                   10000);
    }

    // Output lines joined across however many signals they came in.
    QStringList merged() const
    {
        // Collects neighbouring output events until another kind arrives: "out:a", "out:b",
        // "err:e", "exit:3" become "out:a|b", "err:e", "exit:3". Error events are not joined, so a
        // split error report would still show.
        QStringList out;
        QStringList stdoutLines;
        for (const QString &e : events) {
            if (e.startsWith(QLatin1String("out:"))) {
                stdoutLines << e.mid(4);
                continue;
            }
            if (!stdoutLines.isEmpty())
                out << QStringLiteral("out:") + stdoutLines.join(QLatin1Char('|'));
            stdoutLines.clear();
            out << e;
        }
        // Output with no error or exit after it has not been flushed by the loop.
        if (!stdoutLines.isEmpty())
            out << QStringLiteral("out:") + stdoutLines.join(QLatin1Char('|'));
        return out;
    }

    QStringList events;
};

} // namespace

class tst_WorkerThreadFB : public QObject
{
    Q_OBJECT
private slots:
    void reportsLinesErrorsAndExit_data();
    void reportsLinesErrorsAndExit();
    void secondRunWhileRunningIsRefused();
    void emptyWorkingDirKeepsPrevious();
    void writesToStandardInput();
    void missingProgram();
};

void tst_WorkerThreadFB::reportsLinesErrorsAndExit_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("lines, error, exit 3")
        << "echo a; echo b; echo e >&2; exit 3" << QStringList{"out:a|b", "err:e", "exit:3"};
    QTest::newRow("silent") << "exit 0" << QStringList{"exit:0"};
    // The pause separates "ab" from "c", so the runner must hold an unfinished line until its
    // newline comes: "abc", not "ab" and "c". The final "d" has no newline and must still be
    // reported before the exit.
    QTest::newRow("line in pieces, last without end")
        << "printf ab; sleep 0.3; printf 'c\\nd'" << QStringList{"out:abc|d", "exit:0"};
    QTest::newRow("errors only") << "echo x >&2; echo y >&2; exit 1" << QStringList{"err:x|y", "exit:1"};
}

void tst_WorkerThreadFB::reportsLinesErrorsAndExit()
{
    QFETCH(QString, script);
    QFETCH(QStringList, expected);
    const QVariant tag(QStringLiteral("job 1"));
    WorkerThreadFB runner(tag);
    QVERIFY(runner.isRunning());
    Recorder rec(runner, tag);
    runner.RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QString());
    QVERIFY(rec.waitForExits(1));
    // Leaves time after the exit for a late or repeated signal, which would then break the
    // comparison.
    tarntest::settle();
    QCOMPARE(rec.merged(), expected);
    runner.quit();
    runner.wait();
}

void tst_WorkerThreadFB::secondRunWhileRunningIsRefused()
{
    WorkerThreadFB runner(1);
    Recorder rec(runner, 1);
    // The sleep keeps this program alive while the next request arrives, which is what makes that
    // request refusable.
    runner.RunProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; echo first")},
                      QString());
    QTest::ignoreMessage(QtDebugMsg, "Process Still Running, Not Started /bin/echo");
    runner.RunProcess(QStringLiteral("/bin/echo"), {QStringLiteral("second")}, QString());
    QVERIFY(rec.waitForExits(1));
    QCOMPARE(rec.events, (QStringList{"out:first", "exit:0"}));

    // Once it has ended the runner takes the next command; the refused one
    // never ran (its output would stand before this one's).
    runner.RunProcess(QStringLiteral("/bin/echo"), {QStringLiteral("third")}, QString());
    QVERIFY(rec.waitForExits(2));
    QCOMPARE(rec.merged(), (QStringList{"out:first", "exit:0", "out:third", "exit:0"}));
}

void tst_WorkerThreadFB::emptyWorkingDirKeepsPrevious()
{
    tarntest::TempDir dir;
    WorkerThreadFB runner{QVariant()};
    Recorder rec(runner, QVariant());
    runner.RunProcess(QStringLiteral("/bin/pwd"), {}, dir.path());
    QVERIFY(rec.waitForExits(1));
    runner.RunProcess(QStringLiteral("/bin/pwd"), {}, QString());
    QVERIFY(rec.waitForExits(2));
    // pwd prints the path with symbolic links resolved, so the expected path is resolved too.
    const QString here = QDir(dir.path()).canonicalPath();
    QCOMPARE(rec.merged(), (QStringList{"out:" + here, "exit:0", "out:" + here, "exit:0"}));
}

void tst_WorkerThreadFB::writesToStandardInput()
{
    WorkerThreadFB runner{QVariant()};
    Recorder rec(runner, QVariant());
    runner.WriteLine(QStringLiteral("nobody listens\n")); // before the first run: nothing happens
    // The program shows the bytes of the line it reads.
    runner.RunProcess(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"), QStringLiteral("read x; printf %s \"$x\" | od -An -tx1")}, QString());
    // No newline here, so the program's read goes on into the next write and both pieces form one
    // line.
    runner.WriteLine(QStringLiteral("caf\u00e9"));
    runner.WriteLine(QStringLiteral(" au lait\n"));
    QVERIFY(rec.waitForExits(1));
    // One output event and one exit: the 12 bytes fit on a single line of od, which shows 16 per
    // line.
    QCOMPARE(rec.events.size(), 2);
    // The é must arrive as the single byte e9, as in Latin-1; UTF-8 would give c3 a9. simplified()
    // evens out the spacing of od.
    QCOMPARE(rec.events.first().simplified(), QStringLiteral("out: 63 61 66 e9 20 61 75 20 6c 61 69 74"));
}

void tst_WorkerThreadFB::missingProgram()
{
    WorkerThreadFB runner{QVariant()};
    Recorder rec(runner, QVariant());
    QTest::ignoreMessage(QtDebugMsg, "Process Not Started /no/such/program");
    runner.RunProcess(QStringLiteral("/no/such/program"), {}, QString());
    // The runner takes its commands in order: nothing of the missing program
    // comes before the next one's output.
    runner.RunProcess(QStringLiteral("/bin/echo"), {QStringLiteral("next")}, QString());
    // Two programs were requested but one exit is awaited, since the missing one reports neither
    // an exit nor an error line.
    QVERIFY(rec.waitForExits(1));
    QCOMPARE(rec.merged(), (QStringList{"out:next", "exit:0"}));
}

QTEST_GUILESS_MAIN(tst_WorkerThreadFB)
#include "tst_workerthreadfb.moc"
