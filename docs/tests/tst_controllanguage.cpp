// The complete program of docs/control-language.md, taken from the page
// itself, compiled and linked by the built qTLcc and qTLco and run by the
// interpreter against the value bus: what the page says it does, it does.
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"
#include "tlexfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The first block of the page that the pattern finds (its group 1).
QString pageBlock(const QString &pattern)
{
    QFile page(QStringLiteral(TARN_SOURCE_DIR "/docs/control-language.md"));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(page.readAll());
    const QRegularExpression block(pattern, QRegularExpression::MultilineOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    return block.match(text).captured(1);
}

// The first ```tolv block of the page.
QString pageProgram()
{
    return pageBlock(QStringLiteral("^```tolv\\n(.*?)^```"));
}

// The ```sh block of the section "Stopping a script at compiler errors".
QString pageScript()
{
    return pageBlock(QStringLiteral("^## Stopping a script at compiler errors\\n.*?^```sh\\n(.*?)^```"));
}

QVariant valueOf(const QString &name)
{
    Subscription subscription(name);
    return subscription.getSnglValue(0);
}

} // namespace

class TestControlLanguagePage : public QObject
{
    Q_OBJECT

private slots:
    void programRunsAsThePageSays()
    {
        const QString source = pageProgram();
        QVERIFY2(!source.isEmpty(), "docs/control-language.md holds no ```tolv block");
        tarntest::TempDir dir;
        // Built with the command lines the page shows: qTLcc -otank.p1 tank.tlv,
        // qTLco -otank.co tank.p1.
        const QString program = tlextest::build(dir, source, QStringLiteral("tank.tlv"));
        QVERIFY(!program.isEmpty());

        tlextest::ErrorLog errors;
        Subscription level(QStringLiteral("Tank.Level"));
        Interpreter interpreter;
        QVERIFY(interpreter.ReadExeFile(program));
        interpreter.Go(true);

        // Each change of the level runs the notifier before the write returns.
        struct Step {
            double level;
            int high;
            double peak;
        };
        const Step steps[] = {{50.0, 0, 50.0}, {85.5, 1, 85.5}, {60.0, 0, 85.5}, {81.0, 1, 85.5}};
        for (const Step &step : steps) {
            level.Update(QVariant(step.level), 0, QVariant(QStringLiteral("test")));
            QCOMPARE(valueOf(QStringLiteral("Tank.High")).toInt(), step.high);
            QCOMPARE(valueOf(QStringLiteral("Tank.Peak")).toDouble(), step.peak);
        }
        // Ten newer levels push the peak out of the history.
        for (int i = 0; i < 10; ++i)
            level.Update(QVariant(40.0 + i), 0, QVariant(QStringLiteral("test")));
        QCOMPARE(valueOf(QStringLiteral("Tank.Peak")).toDouble(), 49.0);
        QCOMPARE(valueOf(QStringLiteral("Tank.High")).toInt(), 0);

        // The heartbeat counts on, once a second.
        QVERIFY(tarntest::waitUntil([] { return valueOf(QStringLiteral("Tank.Beats")).toInt() >= 2; }, 30000));
        QVERIFY2(errors.texts.isEmpty(), qPrintable(errors.texts.join(QLatin1Char('\n'))));
    }

    // The page's script, run as written in a folder where "build" leads to
    // this build: it links the page's program and stops at a compiler error.
    void scriptStopsAtCompilerErrors_data()
    {
        QTest::addColumn<QString>("source"); // tank.tlv; none when null
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("told");
        const QString program = pageProgram();
        QTest::newRow("the page's program") << program << true << QStringLiteral("0  Errors Pass 1");
        QTest::newRow("an unknown instruction")
            << QString(program).replace(QStringLiteral("    INC @BEATS\n"), QStringLiteral("    INK @BEATS\n"))
            << false << QStringLiteral("tank.tlv: 1 compiler errors, not linked");
        QTest::newRow("no source") << QString() << false << QStringLiteral("tank.tlv: 1 compiler errors, not linked");
    }

    void scriptStopsAtCompilerErrors()
    {
        QFETCH(QString, source);
        QFETCH(bool, linked);
        QFETCH(QString, told);
        const QString script = pageScript();
        QVERIFY2(script.contains(QStringLiteral("Errors Pass 1")), "the page's script reads no count line");
        tarntest::TempDir dir;
        QVERIFY(QFile::link(QDir(qEnvironmentVariable("TARN_BIN_DIR") + QStringLiteral("/..")).absolutePath(),
                            dir.filePath(QStringLiteral("build"))));
        if (!source.isNull())
            dir.write(QStringLiteral("tank.tlv"), source.toUtf8());
        QProcess bash;
        bash.setWorkingDirectory(dir.path());
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
        QVERIFY(bash.waitForFinished(60000));
        const QString err = QString::fromUtf8(bash.readAllStandardError());
        QCOMPARE(bash.exitCode() == 0, linked);
        QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("tank.co"))), linked);
        QVERIFY2(err.contains(told), qPrintable(err));
        if (!linked)
            QVERIFY2(err.contains(QStringLiteral("compiler error;")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestControlLanguagePage)
#include "tst_controllanguage.moc"
