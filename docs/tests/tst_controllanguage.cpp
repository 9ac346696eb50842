// The complete program of docs/control-language.md, taken from the page
// itself, compiled and linked by the built qTLcc and qTLco and run by the
// interpreter against the value bus: what the page says it does, it does.
#include "signalwaiter.h"
#include "subscription.h"
#include "tempdir.h"
#include "tlexfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The first ```tolv block of the page.
QString pageProgram()
{
    QFile page(QStringLiteral(TARN_SOURCE_DIR "/docs/control-language.md"));
    if (!page.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    const QString text = QString::fromUtf8(page.readAll());
    static const QRegularExpression block(QStringLiteral("^```tolv\\n(.*?)^```"),
                                          QRegularExpression::MultilineOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    return block.match(text).captured(1);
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
};

QTEST_GUILESS_MAIN(TestControlLanguagePage)
#include "tst_controllanguage.moc"
