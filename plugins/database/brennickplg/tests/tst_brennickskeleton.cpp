// The skeleton file codec and the CSV file name, without a store: the file
// packed apart from the code (corpus/pack_skeleton.py) reads and is written
// byte for byte; every value type a trend store keeps goes through; values
// that would make Qt's own readers reserve from a count are refused whole.
#include <QtTest>

#include "skeletonfile.h"
#include "trendcsv.h"

namespace {

// The folder comes from a macro holding a string literal, joined to the "/" at compile time. A
// file that cannot be opened gives an empty array, which cannot pass for the two expected entries.
QByteArray corpus(const QString &name)
{
    QFile file(QStringLiteral(TARN_BRENNICK_CORPUS "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One entry whose only value is the item given as raw little-endian bytes.
QByteArray withValue(const QByteArray &item)
{
    // Each item is written as a type number, a flag byte and its content, the way QDataStream
    // writes a QVariant. The text "A" has the length 2 because the length counts bytes of UTF-16
    // and not characters. The count of one value comes last, so the bytes appended by the caller
    // stand exactly where that value is read.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(2) << quint8(0) << qint32(1);                          // one name
    out << quint32(10) << quint8(0) << quint32(2) << quint16('A');        // "A"
    out << quint32(2) << quint8(0) << qint32(0);                          // no properties
    out << quint32(2) << quint8(0) << qint32(1);                          // one value
    return bytes + item;
}

// Writes the words one after the other with the lowest byte first, so le({9}) gives the bytes 09
// 00 00 00. The rows below put a single zero byte between two such calls as the flag of the item.
QByteArray le(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (quint32 w : words)
        out << w;
    return bytes;
}

} // namespace

class tst_BrennickSkeleton : public QObject
{
    Q_OBJECT
private slots:
    void packedFileReadsAndWritesBack();
    void everyStoredTypeGoesThrough();
    void refusedValues_data();
    void refusedValues();
    void oversizedFileIsRefused();
    void csvFileName_data();
    void csvFileName();
};

void tst_BrennickSkeleton::packedFileReadsAndWritesBack()
{
    const QByteArray packed = corpus(QStringLiteral("twonames.skl"));
    QList<SkeletonEntry> entries;
    QString why;
    QVERIFY2(skeleton::decode(packed, &entries, &why), qPrintable(why));
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).name, QStringLiteral("Line.Empty"));
    QCOMPARE(entries.at(0).properties, QVariantList{QStringLiteral("tressel")});
    QVERIFY(entries.at(0).values.isEmpty());
    QCOMPARE(entries.at(1).name, QStringLiteral("Line.Speed"));
    QCOMPARE(entries.at(1).values, (QVariantList{1.5, 7, QStringLiteral("ab")}));
    // Comparing variants may convert between number types, so the type is checked on its own to
    // show that 7 came back as an int.
    QCOMPARE(entries.at(1).values.at(1).userType(), int(QMetaType::Int));
    // Encoding the decoded entries has to give the same bytes, so order, types and flags must all
    // survive the way through.
    QCOMPARE(skeleton::encode(entries), packed);
}

void tst_BrennickSkeleton::everyStoredTypeGoesThrough()
{
    // The milliseconds stand for 2024-01-02 03:04:05.006 in UTC, the same day and time as the
    // separate date and time values below.
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1704164645006, Qt::UTC);
    QVariantMap map{{QStringLiteral("b"), 2}, {QStringLiteral("a"), QVariantList{1.5, QVariant()}}};
    // The values sit at the edges of their types: -1099511627776 is -2^40 and does not fit into 32
    // bits, and 2^63 is too large for a signed 64-bit number. The byte array is given its length
    // because it begins with a zero byte. The invalid variant, the null text, the nested list and
    // the map check empty and recursive content.
    const QVariantList values{true,
                              -7,
                              7u,
                              qlonglong(-1099511627776),
                              qulonglong(1) << 63,
                              2.25,
                              QChar(0xe9),
                              QStringLiteral("Aé"),
                              QByteArray("\x00\xff", 2),
                              QDate(2024, 1, 2),
                              QTime(3, 4, 5, 6),
                              utc,
                              QVariant::fromValue(short(-3)),
                              QVariant::fromValue(float(0.5f)),
                              QVariant(),
                              QStringList{QStringLiteral("x"), QString()},
                              QVariantList{1, QVariantList{QStringLiteral("deep")}},
                              map};
    const QList<SkeletonEntry> entries{{QStringLiteral("Every.Type"), {QStringLiteral("tressel")}, values}};
    QList<SkeletonEntry> back;
    QString why;
    QVERIFY2(skeleton::decode(skeleton::encode(entries), &back, &why), qPrintable(why));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.at(0).values.size(), values.size());
    for (int i = 0; i < values.size(); ++i) {
        // The type comes before the value, because an equal value alone could hide a changed
        // number type.
        QCOMPARE(back.at(0).values.at(i).userType(), values.at(i).userType());
        QCOMPARE(back.at(0).values.at(i), values.at(i));
    }
}

void tst_BrennickSkeleton::refusedValues_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A list, a text list and a map that claim more elements than the file holds.
    QTest::newRow("list of 2^31-1") << withValue(le({9}) + QByteArray(1, 0) + le({0x7fffffff}));
    QTest::newRow("text list of 2^32-1") << withValue(le({11}) + QByteArray(1, 0) + le({0xffffffff}));
    QTest::newRow("map of 2^31-1") << withValue(le({8}) + QByteArray(1, 0) + le({0x7fffffff}));
    QTest::newRow("text of 2^31 bytes") << withValue(le({10}) + QByteArray(1, 0) + le({0x80000000}));
    // Lists nested deeper than a store keeps.
    QByteArray deep;
    // Each round opens a list of one element, and that element is the next list; the int 1 closes
    // the innermost one. The bytes are complete, so nothing but the depth gives a reason to refuse
    // them.
    for (int i = 0; i < 17; ++i)
        deep += le({9}) + QByteArray(1, 0) + le({1});
    QTest::newRow("17 lists deep") << withValue(deep + le({2}) + QByteArray(1, 0) + le({1}));
    QTest::newRow("a type no store keeps") << withValue(le({19}) + QByteArray(1, 0) + le({0, 0, 1, 1}));
    QTest::newRow("a user type") << withValue(le({1024}) + QByteArray(1, 0) + le({4}) + QByteArray("Zent"));
    // Here the count belongs to the outermost list, the one of names, so the bytes are built
    // without withValue().
    QTest::newRow("33000 names") << le({2}) + QByteArray(1, 0) + le({33000});
}

void tst_BrennickSkeleton::refusedValues()
{
    QFETCH(QByteArray, bytes);
    // The list is filled beforehand to show that a refused file leaves the caller's entries
    // untouched, with no partial result and no clearing.
    QList<SkeletonEntry> entries{{QStringLiteral("kept"), {}, {}}};
    QString why;
    QVERIFY(!skeleton::decode(bytes, &entries, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.at(0).name, QStringLiteral("kept"));
}

void tst_BrennickSkeleton::oversizedFileIsRefused()
{
    // A good skeleton followed by zeros up to one byte over the limit (a sparse file).
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.skl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(corpus(QStringLiteral("twonames.skl")));
    // Enlarging the file adds the zeros without writing them out. One byte over the limit is the
    // smallest size that has to be refused, and the valid beginning leaves the size as the reason,
    // which the message must name.
    QVERIFY(file.resize(skeleton::maxFileSize + 1));
    file.close();
    QList<SkeletonEntry> entries;
    QString why;
    QVERIFY(!skeleton::readFile(path, &entries, &why));
    QVERIFY2(why.contains(QStringLiteral("larger than")), qPrintable(why));
    QVERIFY(entries.isEmpty());
}

void tst_BrennickSkeleton::csvFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    // Removing "//" comes before replacing "/", so "//Scanner/Speed" becomes "Scanner/Speed" and
    // then "Scanner_Speed". In the same way "///x" loses its first two slashes and the remaining
    // one becomes "_".
    QTest::newRow("scanner") << "//Scanner/Speed" << "Scanner_Speed.csv";
    QTest::newRow("plain") << "Line.Speed" << "Line.Speed.csv";
    QTest::newRow("dot dot") << ".." << "...csv";
    QTest::newRow("climbing") << "a/../../b" << "a_.._.._b.csv";
    QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd.csv";
    QTest::newRow("three slashes") << "///x" << "_x.csv";
}

void tst_BrennickSkeleton::csvFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(trendcsv::fileName(name), file);
}

// Nothing here needs a window, so this main creates only a QCoreApplication and the test runs
// without a display.
QTEST_GUILESS_MAIN(tst_BrennickSkeleton)
#include "tst_brennickskeleton.moc"
