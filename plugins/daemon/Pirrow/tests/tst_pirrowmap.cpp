// The plugin's parameter lines, point map and attribute strings, on plugin
// objects of the test's own (no controller: the tags point at loopback
// addresses where nothing listens, and are never created).
#include <QtTest>

#include "abdevice.h"
#include "absubscription.h"
#include "changelog.h"
#include "pirrow.h"
#include "mapfolder.h"

using tarntest::StatusLog;
using tarn::StatusKind;

namespace {

// The count is text here, so that entries with "x" or "-2" can be built. The four values are
// filled in by one arg call, so a "%1" inside a name would not be replaced again. Names are not
// XML-escaped.
QByteArray entry(const QString &name, const QString &count, const QString &type, const QString &rw)
{
    return QStringLiteral("<Subscription><Tagname>%1</Tagname><Count>%2</Count><WordLen>%3</WordLen><RW>%4</RW>"
                          "</Subscription>")
        .arg(name, count, type, rw)
        .toUtf8();
}

QByteArray map(const QByteArray &entries)
{
    return "<?xml version=\"1.0\"?>\n<IOMaps>\n" + entries + "\n</IOMaps>\n";
}

// Turns the lines into the array type load takes. attributeStrings cannot use it, because its
// fetched column is also called "lines" and hides this function.
ZentVArray lines(const QStringList &texts)
{
    return MemoryHeap::toZentVArray(texts);
}

// Gives the publication names in the order of the device's tags. No device and a device without
// tags both give an empty list, so tests that care check currentDevice as well.
QStringList publications(const Pirrow &plugin)
{
    QStringList names;
    if (plugin.currentDevice()) {
        for (abSubscription *tag : plugin.currentDevice()->tags())
            names << tag->text();
    }
    return names;
}

} // namespace

// The plugin objects are created and loaded directly, without the host's loader. After load
// returns, the device, its tags and their attribute strings can be looked at right away, since
// none of this needs a connection.
class tst_PirrowMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void attributeStrings_data();
    void attributeStrings();
    void familyAndLevelKeptAcrossLoads();
    void refusedEntries();
    void otherElementsAreSkipped();
    void oneDevicePerPlugin();

private:
    MapFolder m_dir;
    // Path of a map with the single tag Speed, for tests in which the map itself does not matter.
    QString m_speedMap;
    // Numbers the map files of attributeStrings, so that no row reads the map of another.
    int m_row = 0;
};

void tst_PirrowMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_speedMap = m_dir.write(QStringLiteral("speed.xml"), map(entry("Speed", "10", "DINT", "R")));
}

void tst_PirrowMap::attributeStrings_data()
{
    QTest::addColumn<QString>("instance");
    QTest::addColumn<QStringList>("lines"); // "%map" stands for CONFIG=<the map's path>
    QTest::addColumn<QByteArray>("mapText");
    QTest::addColumn<QString>("publication");
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<QString>("alarm");

    // What Speed gives when no line changes the defaults: the gateway is localhost, the family
    // lgx, and there is no debug part. Rows whose line has to be ignored expect exactly this
    // string.
    const QString plain = "protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4&elem_count=10&name=Speed";
    const QByteArray speed = map(entry("Speed", "10", "DINT", "R"));
    QTest::newRow("instance prefix, no separator") << "Line2" << QStringList{"%map"} << speed << "Line2Speed" << plain
                                                   << "";
    // With an empty instance name the publication gets the prefix "AB." in place of the name.
    QTest::newRow("no instance name") << "" << QStringList{"%map"} << speed << "AB.Speed" << plain << "";
    // The level is added at the end, after the name. The rows with 0 and 6 show that values
    // outside the range leave the part out, with no alarm.
    QTest::newRow("DEBUG=3") << "D3" << QStringList{"%map", "DEBUG=3"} << speed << "D3Speed" << plain + "&debug=3" << "";
    QTest::newRow("CPU=LGX ignored") << "C1" << QStringList{"CPU=LGX", "%map"} << speed << "C1Speed" << plain << "";
    QTest::newRow("DEBUG=0 ignored") << "D0" << QStringList{"DEBUG=0", "%map"} << speed << "D0Speed" << plain << "";
    QTest::newRow("DEBUG=6 ignored") << "D6" << QStringList{"DEBUG=6", "%map"} << speed << "D6Speed" << plain << "";
    // A REAL takes four bytes like a DINT, so the attribute string is the same; the type itself is
    // not part of it.
    QTest::newRow("WordLen real") << "R" << QStringList{"%map"} << map(entry("Speed", "10", "real", "R")) << "RSpeed"
                                  << plain << "";
    // The first tag is the one compared: an INT has two bytes, so elem_size is 2, and its Count of
    // 2 is kept apart as elem_count.
    QTest::newRow("INT size")
        << "S" << QStringList{"%map"} << map(entry("A", "2", "INT", "R") + entry("B", "1", "sint", "R"))
        << "SA" << "protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=2&elem_count=2&name=A" << "";
    // The key is accepted in lower case, and the spaces around the "=" and at the end are gone
    // from the gateway.
    QTest::newRow("IP and spaces removed") << "I" << QStringList{"%map", "ip = 127.0.0.9 "} << speed << "ISpeed"
                                           << QString(plain).replace("127.0.0.1", "127.0.0.9") << "";
    // The zeros make the address invalid, they are not read as a shorter form: the gateway falls
    // back to localhost, ending in 1 and not in 9, and an alarm tells it.
    QTest::newRow("IP with leading zeros") << "Z" << QStringList{"IP=127.000.0.9", "%map"} << speed << "ZSpeed" << plain
                                           << "Invalid remote IP, Pirrow will point to localhost";
    QTest::newRow("IP out of range") << "O" << QStringList{"IP=127.0.0.300", "%map"} << speed << "OSpeed" << plain
                                     << "Invalid remote IP, Pirrow will point to localhost";
    // Lines with no "=" are passed over without an alarm, and the CONFIG line after them is still
    // taken.
    QTest::newRow("lines without =") << "N" << QStringList{"IP", "CPU", "DEBUG", "%map"} << speed << "NSpeed" << plain
                                     << "";
    // The index is part of the name and is passed on with its brackets, in the publication as well
    // as in the attribute string. The count of 3 starts from that element.
    QTest::newRow("element in another array")
        << "E" << QStringList{"%map"} << map(entry("Arr[4]", "3", "DINT", "R")) << "EArr[4]"
        << "protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=lgx&elem_size=4&elem_count=3&name=Arr[4]" << "";
}

void tst_PirrowMap::attributeStrings()
{
    QFETCH(QString, instance);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, mapText);
    QFETCH(QString, publication);
    QFETCH(QString, attributes);
    QFETCH(QString, alarm);

    const QString path = m_dir.write(QStringLiteral("row%1.xml").arg(++m_row), mapText);
    // The map's path is not known when the rows are built, so the placeholder is replaced here,
    // wherever it stands among the lines.
    lines.replaceInStrings(QStringLiteral("%map"), QStringLiteral("CONFIG=") + path);
    StatusLog status;
    Pirrow plugin;
    plugin.load(1, instance, QStringLiteral("Pirrow"), MemoryHeap::toZentVArray(lines));
    QVERIFY(plugin.currentDevice());
    QCOMPARE(plugin.configFile(), path);
    // The start is announced in the rows with a refused IP too: a bad address raises an alarm but
    // does not stop the load.
    QCOMPARE(status.messages(), QStringList{QStringLiteral("Pirrow Started")});
    QCOMPARE(status.alarms(), alarm.isEmpty() ? QStringList() : QStringList{alarm});
    QVERIFY(!publications(plugin).isEmpty());
    QCOMPARE(publications(plugin).first(), publication);
    abSubscription *tag = plugin.currentDevice()->tags().first();
    QCOMPARE(QString::fromLatin1(tag->attributes()), attributes);
    // The string is complete although the tag has not been created, which is what lets these rows
    // do without a controller.
    QVERIFY(!tag->isCreated());
    plugin.unload(1);
    // Unloading with the id given to load drops the device.
    QVERIFY(!plugin.currentDevice());
}

void tst_PirrowMap::familyAndLevelKeptAcrossLoads()
{
    Pirrow plugin;
    const QString config = QStringLiteral("CONFIG=") + m_speedMap;
    // Both values differ from the defaults, lgx and no debug part, so the second load can show
    // whether they were kept.
    plugin.load(1, QStringLiteral("K1"), QStringLiteral("Pirrow"),
                lines({QStringLiteral("CPU=micro800"), QStringLiteral("DEBUG=2"), config}));
    QCOMPARE(plugin.cpu(), QStringLiteral("micro800"));
    plugin.unload(1);
    // Not reset by the next load: a later load without the lines keeps them.
    plugin.load(2, QStringLiteral("K2"), QStringLiteral("Pirrow"), lines({config}));
    QCOMPARE(plugin.cpu(), QStringLiteral("micro800"));
    QCOMPARE(plugin.debugLevel(), 2u);
    // The kept values also reach the new tag's string, not just the two getters: the family
    // replaces lgx and the level is added at its end.
    QCOMPARE(QString::fromLatin1(plugin.currentDevice()->tags().first()->attributes()),
             QStringLiteral("protocol=ab_eip&gateway=127.0.0.1&path=1,0&cpu=micro800&elem_size=4&elem_count=10"
                            "&name=Speed&debug=2"));
    plugin.unload(2);
}

void tst_PirrowMap::refusedEntries()
{
    // Nine entries, of which the first and the last are good. The last one shows that reading goes
    // on after seven refusals in a row. The refused ones have a wrong type, three bad counts, two
    // names with separators and an empty name.
    const QString path = m_dir.write(
        QStringLiteral("refused.xml"),
        map(entry("First", "1", "DINT", "R") + entry("Odd", "1", "WORD", "R") + entry("Zero", "0", "DINT", "R")
            + entry("Minus", "-2", "INT", "R") + entry("NoNumber", "x", "INT", "R")
            + entry("a&amp;gateway=10.0.0.1", "1", "DINT", "R") + entry("b=c", "1", "DINT", "R")
            + entry("", "1", "DINT", "R") + entry("Last", "2", "LINT", "RW")));
    StatusLog status;
    Pirrow plugin;
    plugin.load(1, QStringLiteral("Ref"), QStringLiteral("Pirrow"),
                lines({QStringLiteral("CONFIG=") + path}));
    QCOMPARE(publications(plugin), (QStringList{QStringLiteral("RefFirst"), QStringLiteral("RefLast")}));
    const QStringList alarms = status.alarms();
    // One alarm per refused entry; the checks below match each to its reason.
    QCOMPARE(alarms.size(), 7);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"Odd\" refused: WordLen \"WORD\"")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"Zero\" refused: Count \"0\" is below 1")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"Minus\" refused: Count")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"NoNumber\" refused: Count")), 1);
    // The alarm shows the name as decoded from the XML, with a plain "&".
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"a&gateway=10.0.0.1\" refused: the Tagname holds")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"b=c\" refused")), 1);
    QCOMPARE(status.count(StatusKind::Alarm, QStringLiteral("\"\" refused: no Tagname")), 1);
    // The gateway of the accepted tags is still the default. The "&" at the end of the pattern
    // makes sure the address ends there.
    for (abSubscription *tag : plugin.currentDevice()->tags())
        QVERIFY(tag->attributes().contains("gateway=127.0.0.1&"));
}

void tst_PirrowMap::otherElementsAreSkipped()
{
    // The Comment sits between elements that are needed and has a child of its own, so it must be
    // skipped to its own end tag for the Count after it to be found. The Note stands where a
    // Subscription could, and B has no RW element.
    const QByteArray text = "<IOMaps>"
                            "<Subscription><Tagname>A</Tagname><Comment>spare <b>bold</b></Comment>"
                            "<Count>2</Count><WordLen>INT</WordLen><RW>R</RW></Subscription>"
                            "<Note>not a tag</Note>"
                            "<Subscription><Tagname>B</Tagname><Count>1</Count><WordLen>BOOL</WordLen></Subscription>"
                            "</IOMaps>";
    const QString path = m_dir.write(QStringLiteral("comment.xml"), text);
    Pirrow plugin;
    plugin.load(1, QStringLiteral("Com"), QStringLiteral("Pirrow"),
                lines({QStringLiteral("CONFIG=") + path}));
    // B is accepted although its RW is absent; the Note adds no publication.
    QCOMPARE(publications(plugin), (QStringList{QStringLiteral("ComA"), QStringLiteral("ComB")}));
    QVERIFY(plugin.currentDevice()->tags().first()->attributes().contains("elem_size=2&elem_count=2&name=A"));

    // Another root, or no file: no tags, the device runs.
    Pirrow other;
    // The Subscription inside is a good one, so the empty tag list comes from the root's name
    // alone.
    other.load(1, QStringLiteral("Root"), QStringLiteral("Pirrow"),
               lines({QStringLiteral("CONFIG=") + m_dir.write(QStringLiteral("root.xml"),
                                                                                 "<Other>" + entry("X", "1", "DINT", "R")
                                                                                     + "</Other>")}));
    QVERIFY(other.currentDevice());
    QVERIFY(other.currentDevice()->tags().isEmpty());
    Pirrow none;
    none.load(1, QStringLiteral("None"), QStringLiteral("Pirrow"),
              lines({QStringLiteral("CONFIG=") + m_dir.filePath(QStringLiteral("missing.xml"))}));
    QVERIFY(none.currentDevice());
    QVERIFY(none.currentDevice()->tags().isEmpty());
}

void tst_PirrowMap::oneDevicePerPlugin()
{
    const QString config = QStringLiteral("CONFIG=") + m_speedMap;
    StatusLog status;
    Pirrow plugin;
    // The ids 7 and 8 tell the two instances apart in the calls to startFailed and unload below.
    plugin.load(7, QStringLiteral("One"), QStringLiteral("Pirrow"), lines({config}));
    abdevice *first = plugin.currentDevice();
    QVERIFY(first);

    plugin.load(8, QStringLiteral("Two"), QStringLiteral("Pirrow"), lines({config}));
    // The refused load must leave the running device and its prefix as they were; the same pointer
    // shows that the device was not built anew.
    QCOMPARE(plugin.currentDevice(), first);
    QCOMPARE(plugin.prefix(), QStringLiteral("One"));
    QCOMPARE(status.count(StatusKind::Error, QStringLiteral("Pirrow: instance \"Two\" is not started, the plugin already "
                                                           "runs instance \"One\"")),
             1);
    // The failure is kept by id, so the running instance is not marked by the refusal of the
    // other.
    QVERIFY(plugin.startFailed(8));
    QVERIFY(!plugin.startFailed(7));
    // The refused instance has not announced a start.
    QCOMPARE(status.messages().size(), 1);

    // Unloading the refused id does nothing to the device; it takes the id that was started to
    // drop it.
    plugin.unload(8);
    QCOMPARE(plugin.currentDevice(), first);
    plugin.unload(7);
    QVERIFY(!plugin.currentDevice());
    // The description is available without a device.
    QCOMPARE(plugin.RequestLocalPluginDesc(), QStringLiteral("AB Connects to Drom Scanning Equipment"));
}

QTEST_GUILESS_MAIN(tst_PirrowMap)
#include "tst_pirrowmap.moc"
