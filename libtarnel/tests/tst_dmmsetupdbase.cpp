/*
 * Tests the settings table of DMMSetupDbase: the factory rows it builds, the getters that pick
 * single values out of them, and how loading and building treat rows already present. Each test
 * works in a temporary directory of its own. Files are written or read back through a separate
 * Resident, so the checks cover what is on disk as well as what the board holds in memory.
 */
#include <QFile>
#include <QtTest>

#include "dmmsetupdbase.h"
#include "tempdir.h"

// Declared in a .cpp with Q_OBJECT, so the .moc include at the end is required. Qt Test runs the
// private slots and pairs getters_data with getters by name.
class tst_DMMSetupDbase : public QObject
{
    Q_OBJECT
private slots:
    void factoryTable();
    void getters_data();
    void getters();
    void ports();
    void missingRowsGiveInvalidValues();
    void fileConstructorLoadsWithoutBuilding();
    void buildReplacesFileKeepsOtherRows();
};

void tst_DMMSetupDbase::factoryTable()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("dmm.res"));
    DMMSetupDbase board;
    QVERIFY(board.BuildDataBase(path));

    Resident file(path);
    QCOMPARE(file.ReadHeaders(), QList<QString>{"Keys"});
    const QMap<QString, QList<QVariant>> rows = file.ReadDatabase();
    // Two HW rows, two ADC rows and six port rows.
    QCOMPARE(rows.size(), 10);
    QCOMPARE(rows.value("1 HW Headers"), (ZentList{"Prefix", "IO Address", "IRQ", "Scanner mil sec"}));
    QCOMPARE(rows.value("1 HW Settings"), (ZentList{"dmm1", "300", 5, 10}));
    QCOMPARE(rows.value("2 ADC Headers"),
             (ZentList{"ADC Scan Speed micro sec", "ADC Gain", "ADC 5/10 V", "ADC 0=bip 1=unp"}));
    QCOMPARE(rows.value("2 ADC Settings"), (ZentList{1, 0, 10, 0}));
    // Texts are compared exactly, including the trailing space of "Invert Direct " and the double
    // space in the BPORT header.
    const struct
    {
        const char *key;
        const char *first;
        const char *line;
    } ports[] = {
        {"3 APORT Headers", "CIO APORT Input Output", "Invert Direct "},
        {"3 BPORT Headers", "CIO BPORT  Input Output", "Invert Direct "},
        {"3 CPORT Headers", "CIO CPORT Input Output", "Invert Direct "},
        {"3 APORT Settings", "Input", "Direct"},
        {"3 BPORT Settings", "Input", "Direct"},
        {"3 CPORT Settings", "Input", "Direct"},
    };
    for (const auto &p : ports) {
        ZentList expected{QString::fromLatin1(p.first)};
        // A port row has nine entries: index 0 is the direction, indexes 1 to 8 the eight lines.
        for (int i = 0; i < 8; ++i)
            expected << QString::fromLatin1(p.line);
        QCOMPARE(rows.value(QString::fromLatin1(p.key)), expected);
    }
}

void tst_DMMSetupDbase::getters_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    DMMSetupDbase board;
    tarntest::TempDir dir;
    board.BuildDataBase(dir.filePath(QStringLiteral("dmm.res")));
    // The getters run here, while the rows are built; the rows hold copies of the values, so the
    // board may go away before getters() runs.
    QTest::newRow("prefix") << board.getPrefix() << QVariant(QStringLiteral("dmm1"));
    QTest::newRow("port") << board.getDmm32Port() << QVariant(QStringLiteral("300"));
    QTest::newRow("irq") << board.getDmmIrq() << QVariant(5);
    QTest::newRow("scan rate") << board.getScanRate() << QVariant(10);
    QTest::newRow("adc scan rate") << board.getADCScanRate() << QVariant(1);
    QTest::newRow("adc gain") << board.getAdcGain() << QVariant(0);
    QTest::newRow("5/10") << board.get5_10() << QVariant(10);
    QTest::newRow("bipolar") << board.getADC_BP() << QVariant(0);
}

void tst_DMMSetupDbase::getters()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    // QVariant equality can convert between types, so the number 300 could pass for the string
    // "300"; the type is therefore compared first.
    QCOMPARE(value.userType(), expected.userType());
    QCOMPARE(value, expected);
}

void tst_DMMSetupDbase::ports()
{
    tarntest::TempDir dir;
    DMMSetupDbase board;
    board.BuildDataBase(dir.filePath(QStringLiteral("dmm.res")));
    const QString a = QStringLiteral("3 APORT Settings");
    const QString b = QStringLiteral("3 BPORT Settings");
    QVERIFY(!board.isPortOutput(a));
    QVERIFY(!board.isInverted(b, 3));
    QVERIFY(board.isInverted(b, 0)); // "Input" is not "DIRECT"
    // The row ends at index 8, so 9 is one past its last entry and counts as inverted.
    QVERIFY(board.isInverted(b, 9)); // missing

    // The row is a local copy; the board sees the edit once WriteValues stores it.
    ZentList row = board.ReadValueList(a);
    row[0] = QStringLiteral("output");
    board.WriteValues(a, row);
    QVERIFY(board.isPortOutput(a));
    row = board.ReadValueList(b);
    row[3] = QStringLiteral("Invert");
    board.WriteValues(b, row);
    QVERIFY(board.isInverted(b, 3));
    QVERIFY(!board.isInverted(b, 4));
}

void tst_DMMSetupDbase::missingRowsGiveInvalidValues()
{
    DMMSetupDbase board;
    // A row cut short after two values: the gain at index 1 can be read, the 5/10 setting at index
    // 2 cannot. The HW row is absent altogether.
    board.WriteValues(QStringLiteral("2 ADC Settings"), ZentList{1, 0});
    QVERIFY(!board.getPrefix().isValid());
    QVERIFY(!board.getDmm32Port().isValid());
    QVERIFY(!board.getDmmIrq().isValid());
    QVERIFY(!board.getScanRate().isValid());
    QCOMPARE(board.getAdcGain(), QVariant(0));
    QVERIFY(!board.get5_10().isValid());
}

void tst_DMMSetupDbase::fileConstructorLoadsWithoutBuilding()
{
    tarntest::TempDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.res"));
    DMMSetupDbase empty(missing, nullptr);
    QVERIFY(empty.ReadDatabase().isEmpty());
    // Loading from a path that does not exist must not create the file.
    QVERIFY(!QFile::exists(missing));

    const QString path = dir.filePath(QStringLiteral("dmm.res"));
    {
        // Scoped so that this writer is gone before the board opens the same file.
        Resident r(path);
        r.WriteValues(QStringLiteral("1 HW Settings"), ZentList{"dmm7", "340", 7, 20});
    }
    DMMSetupDbase board(path, nullptr);
    // One row proves that loading adds no factory rows.
    QCOMPARE(board.ReadDatabase().size(), 1);
    QCOMPARE(board.getPrefix(), QVariant(QStringLiteral("dmm7")));
    QCOMPARE(board.getDmmIrq(), QVariant(7));
}

void tst_DMMSetupDbase::buildReplacesFileKeepsOtherRows()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("dmm.res"));
    {
        Resident r(path);
        r.WriteValues(QStringLiteral("in file only"), ZentList{1});
    }
    DMMSetupDbase board;
    board.WriteValues(QStringLiteral("extra"), ZentList{2});
    // Uses a factory key, so the build has to overwrite it, whereas "extra" has to survive.
    board.WriteValues(QStringLiteral("1 HW Settings"), ZentList{"old"});
    board.BuildDataBase(path);
    const QList<QString> keys = Resident(path).ReadDatabase().keys();
    // Ten factory rows plus "extra"; "1 HW Settings" replaces its old value and adds no key, and
    // the row that was just in the file is gone.
    QCOMPARE(keys.size(), 11);
    QVERIFY(keys.contains(QStringLiteral("extra")));
    QVERIFY(!keys.contains(QStringLiteral("in file only")));
    QCOMPARE(board.getPrefix(), QVariant(QStringLiteral("dmm1")));
}

// Runs on QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_DMMSetupDbase)
#include "tst_dmmsetupdbase.moc"
