// The reel statistics: every kind over a table of sample runs (values with
// the sheet-break state of their tick), restoring from a stored row, and the
// clean start of a new reel.
#include "missubscription.h"

#include <QtTest>

using mis_service::Field;
using mis_service::MisSubscription;

// Feeds a statistic one value per tick and compares getResult() with a value worked out by hand. A
// Fixture couples a writer and a statistic through a publication of their own; run() writes a
// value and then lets misDataCalc() take it in with the tick's break state. The data functions
// describe runs as Ticks lists, joined with + where the break state changes. Three tests share
// this path: plain runs, runs that go on from a stored result, and runs after cleanMisData().
Q_DECLARE_METATYPE(mis_service::Field)

namespace {

// One tick: the value written into the publication, and whether the sheet is broken.
struct Tick
{
    QVariant value;
    bool brk;
};
using Ticks = QVector<Tick>;

Ticks ticks(const QVariantList &values, bool brk = false)
{
    Ticks out;
    for (const QVariant &v : values)
        out.append({v, brk});
    return out;
}

Ticks repeat(const QVariant &value, int times)
{
    return Ticks(times, Tick{value, false});
}

const QVariant noNumber(QStringLiteral("n/a")); // a sample that is no number

// Publications are shared by name, so this number gives every Fixture a name of its own. Without
// it a statistic could read the last value of an earlier case.
int serial = 0;

} // namespace

// addColumn() and QFETCH() carry these types in a QVariant, which needs them declared as
// metatypes. The macro has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(Tick)
Q_DECLARE_METATYPE(Ticks)

class tst_MisSubscription : public QObject
{
    Q_OBJECT

    // A statistic of a publication of its own, and a writer of it.
    struct Fixture
    {
        explicit Fixture(Field kind)
            : name(QStringLiteral("MisStat.%1").arg(++serial)), writer(name), statistic(name, kind)
        {
        }
        // The order matters: misDataCalc() takes no value but reads what the publication holds, so
        // the write has to come first. One call is one tick, that is one second of the reel.
        void run(const Ticks &ticks)
        {
            for (const Tick &t : ticks) {
                writer.Update(t.value, 0, QVariant(QStringLiteral("test")));
                statistic.misDataCalc(t.brk);
            }
        }
        QString name;
        Subscription writer;
        MisSubscription statistic;
    };

private slots:
    void results_data();
    void results();
    void restore_data();
    void restore();
    void cleanStartsAfresh_data();
    void cleanStartsAfresh();
};

void tst_MisSubscription::results_data()
{
    QTest::addColumn<Field>("kind");
    QTest::addColumn<Ticks>("samples");
    QTest::addColumn<QVariant>("expected");

    Ticks avg = ticks({10, 0, -5, noNumber, QVariant()});
    // Were this tick counted, the average would be 1040 / 3 instead of (10 + 30) / 2 = 20.
    avg += ticks({1000}, true);
    avg += ticks({30});
    QTest::newRow("Avg ignores 0, negatives, non-numbers and break ticks") << mis_service::Avg << avg << QVariant(20.0f);
    QTest::newRow("Avg of nothing") << mis_service::Avg << ticks({0, -1, noNumber}) << QVariant(0.0f);

    Ticks value = ticks({5.5, 7});
    value += ticks({0, -3, noNumber});
    QTest::newRow("Value keeps the latest positive") << mis_service::Value << value << QVariant(7.0f);
    QTest::newRow("Value also at break ticks") << mis_service::Value << ticks({5}) + ticks({9}, true) << QVariant(9.0f);

    QTest::newRow("TwoSigma of one sample") << mis_service::TwoSigma << ticks({10}) << QVariant(0.0f);
    // Mean 15, both samples 5 away from it, so sigma is 5 and the result 10. The division is by
    // the number of samples; by one less it would give about 14.1.
    QTest::newRow("TwoSigma of 10 and 20") << mis_service::TwoSigma << ticks({10, 20}) << QVariant(10.0f);
    // Mean 100.25 and sigma 99.75 would make 199.5, which is over the limit and reads 0.
    QTest::newRow("TwoSigma above 100 reads 0") << mis_service::TwoSigma << ticks({0.5, 200}) << QVariant(0.0f);
    QTest::newRow("TwoSigma ignores break ticks and non-numbers")
        << mis_service::TwoSigma << ticks({10}) + ticks({60}, true) + ticks({noNumber, 0, 20}) << QVariant(10.0f);

    QTest::newRow("PercentageOn always on") << mis_service::PercentageOn << ticks({1, 1}) + ticks({1}, true)
                                            << QVariant(1.0f);
    QTest::newRow("PercentageOn counts break ticks")
        << mis_service::PercentageOn << ticks({1, 0}) + ticks({0, 1}, true) << QVariant(0.5f);
    // The values 3 and 1 are on, so 2 of 4. The non-number stays in the divisor; left out, the
    // result would be 2 / 3.
    QTest::newRow("PercentageOn: a non-number is off") << mis_service::PercentageOn << ticks({3, noNumber, 0, 1})
                                                       << QVariant(0.5f);

    QTest::newRow("BreakTimes: 9 ticks") << mis_service::BreakTimes << repeat(1, 9) + ticks({0}) << QVariant(0.0f);
    QTest::newRow("BreakTimes: 10 ticks") << mis_service::BreakTimes << repeat(1, 10) + ticks({0}) << QVariant(1.0f);
    // A break counts once, however long it lasts: 25 ticks don't make two. A value of 2 is on just
    // like 1.
    QTest::newRow("BreakTimes: 25 ticks") << mis_service::BreakTimes << repeat(2, 25) + ticks({0}) << QVariant(1.0f);
    // The second break counts though no zero follows it, so the count rises at the tenth tick and
    // not at the end of the break.
    QTest::newRow("BreakTimes: two 10-tick breaks one zero tick apart")
        << mis_service::BreakTimes << repeat(1, 10) + ticks({0}) + repeat(1, 10) << QVariant(2.0f);
    QTest::newRow("BreakTimes: a non-number changes nothing")
        << mis_service::BreakTimes << repeat(1, 5) + ticks({noNumber}) + repeat(1, 5) << QVariant(1.0f);
    // Read as zero, the non-number would end the break and the result would be 2, as in the case
    // with one zero tick between.
    QTest::newRow("BreakTimes: a non-number keeps the last value")
        << mis_service::BreakTimes << repeat(1, 10) + ticks({noNumber}) + repeat(1, 10) << QVariant(1.0f);
    QTest::newRow("BreakTimes: break ticks count as well") << mis_service::BreakTimes
                                                           << ticks({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true)
                                                           << QVariant(1.0f);

    QTest::newRow("Str keeps the text") << mis_service::Str << ticks({QStringLiteral("A"), QStringLiteral("Bond 80")})
                                        << QVariant(QStringLiteral("Bond 80"));
    QTest::newRow("Str of a number") << mis_service::Str << ticks({12}) << QVariant(QStringLiteral("12"));
    QTest::newRow("Unknown stays 0") << mis_service::Unknown << ticks({5, 7}) << QVariant(0.0f);
}

void tst_MisSubscription::results()
{
    QFETCH(Field, kind);
    QFETCH(Ticks, samples);
    QFETCH(QVariant, expected);
    Fixture f(kind);
    QCOMPARE(f.statistic.getField(), kind);
    f.run(samples);
    const QVariant result = f.statistic.getResult();
    if (kind == mis_service::Str) {
        QCOMPARE(result.userType(), int(QMetaType::QString));
        QCOMPARE(result.toString(), expected.toString());
    } else {
        // The type is checked by itself, because toFloat() would also accept a double, an integer
        // or a numeric text.
        QCOMPARE(result.userType(), int(QMetaType::Float));
        QCOMPARE(result.toFloat(), expected.toFloat());
    }
}

// setMisData with a stored value, a reel of 10 s of which 8 without break,
// then the samples of the continued reel.
void tst_MisSubscription::restore_data()
{
    QTest::addColumn<Field>("kind");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<Ticks>("samples");
    QTest::addColumn<QVariant>("expected");

    // (20 × 8 + 38) / 9
    QTest::newRow("Avg weighted by the seconds without break") << mis_service::Avg << QVariant(20.0) << ticks({38})
                                                               << QVariant(22.0f);
    QTest::newRow("Avg restored as it was") << mis_service::Avg << QVariant(20.0) << Ticks() << QVariant(20.0f);
    QTest::newRow("Value") << mis_service::Value << QVariant(7.5) << Ticks() << QVariant(7.5f);
    // The stored 55 can't be split back into samples, so the statistic starts again, and one
    // sample has no spread.
    QTest::newRow("TwoSigma afresh") << mis_service::TwoSigma << QVariant(55.0) << ticks({10}) << QVariant(0.0f);
    QTest::newRow("TwoSigma afresh, two samples") << mis_service::TwoSigma << QVariant(55.0) << ticks({10, 20})
                                                  << QVariant(10.0f);
    // 0.5 × 10 on of 10 ticks, then one on: 6 / 11
    QTest::newRow("PercentageOn") << mis_service::PercentageOn << QVariant(0.5) << ticks({1})
                                  << QVariant(6.0f / 11.0f);
    // The stored 3 breaks are kept and ten ticks add the fourth.
    QTest::newRow("BreakTimes") << mis_service::BreakTimes << QVariant(qlonglong(3)) << repeat(1, 10)
                                << QVariant(4.0f);
    QTest::newRow("Str") << mis_service::Str << QVariant(QStringLiteral("Bond")) << Ticks()
                         << QVariant(QStringLiteral("Bond"));
    QTest::newRow("Unknown") << mis_service::Unknown << QVariant(5.0) << Ticks() << QVariant(0.0f);
}

void tst_MisSubscription::restore()
{
    QFETCH(Field, kind);
    QFETCH(QVariant, stored);
    QFETCH(Ticks, samples);
    QFETCH(QVariant, expected);
    Fixture f(kind);
    // What an earlier reel left is replaced.
    f.run(ticks({40, 60}));
    // Cleaning has to come before setMisData(), as it would wipe the restored value. Left
    // uncleaned, the 40 and 60 would still weigh in: the first Avg case would give (100 + 160 +
    // 38) / 11, about 27.1, instead of 22.
    f.statistic.cleanMisData();
    f.statistic.setMisData(stored, 8, 10);
    f.run(samples);
    if (kind == mis_service::Str)
        QCOMPARE(f.statistic.getResult().toString(), expected.toString());
    else
        QCOMPARE(f.statistic.getResult().toFloat(), expected.toFloat());
}

// Samples, cleanMisData, then the same samples again: the result of a fresh
// statistic.
void tst_MisSubscription::cleanStartsAfresh_data()
{
    QTest::addColumn<Field>("kind");
    QTest::addColumn<Ticks>("before");
    QTest::addColumn<Ticks>("after");

    // The second run differs from the first so that leftovers show: the average must be 4, not 154
    // / 3.
    QTest::newRow("Avg") << mis_service::Avg << ticks({100, 50}) << ticks({4});
    // A 0 doesn't replace a kept value, so a 100 that survived the cleaning would still be read
    // here.
    QTest::newRow("Value") << mis_service::Value << ticks({100}) << ticks({0});
    QTest::newRow("TwoSigma") << mis_service::TwoSigma << ticks({10, 20, 30}) << ticks({10});
    QTest::newRow("PercentageOn") << mis_service::PercentageOn << ticks({1, 1, 0}) << ticks({0, 1});
    // Cleaned in the middle of a break: the rest of it is a new rising edge.
    QTest::newRow("BreakTimes") << mis_service::BreakTimes << repeat(1, 10) + repeat(1, 5) << repeat(1, 9);
    QTest::newRow("Str") << mis_service::Str << ticks({QStringLiteral("x")}) << Ticks();
}

void tst_MisSubscription::cleanStartsAfresh()
{
    QFETCH(Field, kind);
    QFETCH(Ticks, before);
    QFETCH(Ticks, after);
    Fixture used(kind);
    used.run(before);
    used.statistic.cleanMisData();
    // A cleaned statistic keeps the type of its kind: an empty text for Str, a float 0 for the
    // others.
    QCOMPARE(used.statistic.getResult(), kind == mis_service::Str ? QVariant(QString()) : QVariant(0.0f));
    used.run(after);
    // Has its own publication, so the values written for the used statistic don't reach it. Both
    // have seen the same samples since their start and must agree.
    Fixture fresh(kind);
    fresh.run(after);
    QCOMPARE(used.statistic.getResult(), fresh.statistic.getResult());
}

QTEST_GUILESS_MAIN(tst_MisSubscription)
#include "tst_missubscription.moc"
