/*
 * Checks the running mean of arrays that may differ in length or hold no numbers. The rows of
 * means_data are added one array at a time and the mean is compared index by index; a further slot
 * checks that Reset starts afresh.
 */
#include <QtTest>

#include "meanaverage.h"

class tst_MeanAverage : public QObject
{
    Q_OBJECT
private slots:
    void means_data();
    void means();
    void resetEmpties();
};

void tst_MeanAverage::means_data()
{
    QTest::addColumn<QList<ZentList>>("added");
    QTest::addColumn<ZentList>("mean");
    QTest::newRow("nothing") << QList<ZentList>{} << ZentList{};
    QTest::newRow("one array") << QList<ZentList>{{1, 2.5}} << ZentList{1.0, 2.5};
    // Index 2 occurs in the second array only, so it is divided by 1 and not by 2.
    QTest::newRow("longer second") << QList<ZentList>{{2, 4}, {4, 8, 6}} << ZentList{3.0, 6.0, 6.0};
    QTest::newRow("shorter second") << QList<ZentList>{{2, 4, 6}, {4}} << ZentList{3.0, 4.0, 6.0};
    // An empty array leaves the counts empty, so {5, 7} is taken as the first; the means are (5 +
    // 7) / 2 and 7 / 1.
    QTest::newRow("empty first is no first") << QList<ZentList>{{}, {5, 7}, {7}} << ZentList{6.0, 7.0};
    // The entry without a number adds 0 but is still counted, so both means are 4 / 2.
    QTest::newRow("no number counts 0")
        << QList<ZentList>{{QStringLiteral("abc"), 4}, {4, QVariant()}} << ZentList{2.0, 2.0};
    QTest::newRow("texts that are numbers") << QList<ZentList>{{QStringLiteral("1.5")}, {QStringLiteral("2.5")}}
                                            << ZentList{2.0};
}

void tst_MeanAverage::means()
{
    QFETCH(QList<ZentList>, added);
    QFETCH(ZentList, mean);
    algo::MeanAverage average;
    for (const ZentList &list : added) {
        ZentVArray values;
        for (const QVariant &v : list)
            values.append(v);
        average.AddValues(values);
    }
    QCOMPARE(average.N.size(), average.array.size());
    const ZentVArray result = average.GetMean();
    QCOMPARE(result.size(), mean.size());
    for (int i = 0; i < mean.size(); ++i) {
        // Means are doubles even where ints were added.
        QCOMPARE(result.at(i).userType(), int(QMetaType::Double));
        QCOMPARE(result.at(i).toDouble(), mean.at(i).toDouble());
    }
}

void tst_MeanAverage::resetEmpties()
{
    algo::MeanAverage average;
    // A named variable is needed, as AddValues takes a non-const reference.
    ZentVArray values{2, 4};
    average.AddValues(values);
    average.Reset();
    QCOMPARE(average.GetMean().size(), 0);
    ZentVArray next{10};
    average.AddValues(next);
    QCOMPARE(average.GetMean(), (ZentVArray{10.0}));
    // A count of 0 gives int 0.
    average.N[0] = 0;
    QCOMPARE(average.GetMean().at(0), QVariant(0));
    QCOMPARE(average.GetMean().at(0).userType(), int(QMetaType::Int));
}

QTEST_GUILESS_MAIN(tst_MeanAverage)
#include "tst_meanaverage.moc"
