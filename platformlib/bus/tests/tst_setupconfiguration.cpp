/*
 * Tests how SetupConfiguration keeps plugin records in memory, stores them in an INI file and
 * copes with a damaged one. Each test works on a file in its own temporary directory: AddPlugin
 * and RemovePlugin change memory, SavePlugin writes, and a fresh object, the raw bytes or a second
 * process then shows what reached the disk. The damage tests share one constant file text and the
 * map of records it should yield, and they cut or edit that text. A damaged file may be rewritten
 * only once an exact copy lies beside it, and the last two tests make the copy or the write fail
 * on purpose.
 */
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "childprocess.h"
#include "definitions.h"
#include "setupconfiguration.h"
#include "tempdir.h"

// The tests build their own object on a path, except secondProcessReadsSavedRecords, which goes
// through the process-wide SystemSettings().
class tst_SetupConfiguration : public QObject
{
    Q_OBJECT
private slots:
    void recordsInMemory();
    void storedForm();
    void secondProcessReadsSavedRecords();
    void damagedRecords_data();
    void damagedRecords();
    void savedFilesAreNotDamaged();
    void damagedFileWithoutCopyIsNotRewritten();
    void failedWriteOfADamagedFileIsTold();

private:
    QStringList listedByProbe(const QString &dir, const QString &project);
};

// Runs the probe program on the same directory and project and returns its output lines, so a
// result shows what a process without this one's memory finds in the file.
QStringList tst_SetupConfiguration::listedByProbe(const QString &dir, const QString &project)
{
    QString out;
    QString err;
    const int code = tarntest::runProgram(tarntest::ChildProcess::binary(QStringLiteral("tarn_settingsprobe")),
                                          {QStringLiteral("list"), dir, project}, &out, &err);
    // A failed probe comes back as a single entry with exit code and error text. No expected list
    // matches it, so the comparison in the caller fails and prints the cause.
    if (code != 0)
        return QStringList{QStringLiteral("exit %1: %2").arg(code).arg(err)};
    // Dropping empty parts removes the piece after the last line end. An empty parameter line is
    // not lost by this, as it stands between bars inside a record's line.
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_SetupConfiguration::recordsInMemory()
{
    tarntest::TempDir dir;
    SetupConfiguration configuration(dir.filePath(QStringLiteral("Host.ini")));
    QVERIFY(configuration.isEmpty());
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {QStringLiteral("A=1")}));
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"), {}));
    // The empty name is an instance name like any other: it can be taken once, and the second
    // attempt below is refused.
    QVERIFY(configuration.AddPlugin(QString(), QStringLiteral("/p/libc.so"), {}));
    // Duplicates are refused and change nothing, the empty name included.
    QVERIFY(!configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/other.so"), {}));
    QVERIFY(!configuration.AddPlugin(QString(), QStringLiteral("/p/other.so"), {}));
    // The refused call named /p/other.so, so the old path shows that the first record was not
    // overwritten.
    QCOMPARE(configuration.value(QStringLiteral("Line1")).plugin, QStringLiteral("/p/liba.so"));

    QStringList order;
    for (const PluginA &record : configuration.values())
        order << record.nameInstance;
    // Records come sorted by instance name, not in the order added: Line2 went in first but comes
    // last, and the empty name sorts before the others.
    QCOMPARE(order, (QStringList{QString(), QStringLiteral("Line1"), QStringLiteral("Line2")}));

    // The record goes by its instance name, whatever spelling of the file.
    configuration.RemovePlugin(QStringLiteral("Line2"), QStringLiteral("/p/../p/libb.so"));
    QVERIFY(!configuration.contains(QStringLiteral("Line2")));
    // Adding the name again succeeds only if the removal really freed it.
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {}));
    // Nothing is written before SavePlugin.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Host.ini"))));
}

void tst_SetupConfiguration::storedForm()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    {
        // The inner scope matters: the destructor of QSettings writes the pending value, so the
        // file exists with a foreign key before SetupConfiguration opens it.
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QStringLiteral("peers"), QStringLiteral("127.0.0.1:4000:255.255.255.0"));
    }
    SetupConfiguration configuration(path);
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"),
                                    {QStringLiteral("CONFIG=/etc/a.xml"), QStringLiteral("x, y")}));
    QVERIFY(configuration.AddPlugin(QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {}));
    QVERIFY(configuration.SavePlugin());

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares byte for byte, so a change of key names, numbering or order shows up here. Records
    // and parameter lines count from 1, a record without lines still gets size=0, and the foreign
    // peers key survives the save. QSettings puts the values holding "=" or "," in quotes.
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QStringLiteral("[General]\n"
                            "peers=127.0.0.1:4000:255.255.255.0\n"
                            "\n"
                            "[Plugins]\n"
                            "1\\arguments\\1\\line=\"CONFIG=/etc/a.xml\"\n"
                            "1\\arguments\\2\\line=\"x, y\"\n"
                            "1\\arguments\\size=2\n"
                            "1\\instance=Line1\n"
                            "1\\plugin=/p/liba.so\n"
                            "2\\arguments\\size=0\n"
                            "2\\instance=Line2\n"
                            "2\\plugin=/p/libb.so\n"
                            "size=2\n"));
}

void tst_SetupConfiguration::secondProcessReadsSavedRecords()
{
    tarntest::TempDir dir;
    // Directory and project name are set before the first SystemSettings() call, because the path
    // checked below, ProbeHost.ini in that directory, is made of both.
    QVERIFY(Definitions::SetSettingPathName(dir.path()));
    QVERIFY(Definitions::SetConfigProjectName(QStringLiteral("ProbeHost")));
    SetupConfiguration *configuration = SystemSettings();
    // Repeated calls have to hand out the same object, or records added through one pointer would
    // be missing from a save through another.
    QCOMPARE(SystemSettings(), configuration);
    QCOMPARE(configuration->settingsPath(), dir.filePath(QStringLiteral("ProbeHost.ini")));

    // Lines that a careless store would change: a second "=", an empty line, the text QSettings
    // itself uses for an invalid value, and a comma with quotes.
    const QStringList lines{QStringLiteral("PREFIX=a=b"), QString(), QStringLiteral("@Invalid()"),
                            QStringLiteral("x, \"y\"")};
    QVERIFY(configuration->AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/liba.so"), lines));
    QVERIFY(configuration->AddPlugin(QStringLiteral("Äbc"), QStringLiteral("/p/libb.so"), {}));
    QVERIFY(!configuration->AddPlugin(QStringLiteral("Line1"), QStringLiteral("/p/libc.so"), {}));
    // Nothing is saved yet, so the other process sees no record, only its closing "end" line.
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")), QStringList{QStringLiteral("end")});

    QVERIFY(configuration->SavePlugin());
    // The two bars in a row are the empty parameter line, which has to keep its place between its
    // neighbours.
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")),
             (QStringList{QStringLiteral("Line1|/p/liba.so|PREFIX=a=b||@Invalid()|x, \"y\""),
                          QStringLiteral("Äbc|/p/libb.so"), QStringLiteral("end")}));

    // A record whose file went missing disappears after the next save.
    configuration->RemovePlugin(QStringLiteral("Äbc"), QStringLiteral("/p/libb.so"));
    QVERIFY(configuration->SavePlugin());
    // Two entries are left, the Line1 record and "end".
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")).size(), 2);

    // ClearSave needs no SavePlugin after it: memory is empty and the other process finds no
    // records either.
    QVERIFY(configuration->ClearSave());
    QVERIFY(configuration->isEmpty());
    QCOMPARE(listedByProbe(dir.path(), QStringLiteral("ProbeHost")), QStringList{QStringLiteral("end")});
}

namespace {
// Three records as SavePlugin writes them, behind another group.
const QByteArray written = "[General]\n"
                           "peers=127.0.0.1:4000:255.255.255.0\n"
                           "\n"
                           "[Plugins]\n"
                           "1\\arguments\\1\\line=\"CONFIG=/etc/a.xml\"\n"
                           "1\\arguments\\2\\line=\"x, y\"\n"
                           "1\\arguments\\size=2\n"
                           "1\\instance=Line1\n"
                           "1\\plugin=/p/liba.so\n"
                           "2\\arguments\\size=0\n"
                           "2\\instance=Line2\n"
                           "2\\plugin=/p/libb.so\n"
                           "3\\arguments\\1\\line=\"A=1\"\n"
                           "3\\arguments\\size=1\n"
                           "3\\instance=Line3\n"
                           "3\\plugin=/p/libc.so\n"
                           "size=3\n";

// The records that the text above stands for, keyed by instance name. Both have to be changed
// together, and so do the byte offsets and record numbers in the rows of damagedRecords_data.
QMap<QString, PluginA> writtenRecords()
{
    QMap<QString, PluginA> records;
    records.insert(QStringLiteral("Line1"), PluginA{QStringLiteral("Line1"), QStringLiteral("/p/liba.so"),
                                                    {QStringLiteral("CONFIG=/etc/a.xml"), QStringLiteral("x, y")}});
    records.insert(QStringLiteral("Line2"), PluginA{QStringLiteral("Line2"), QStringLiteral("/p/libb.so"), {}});
    records.insert(QStringLiteral("Line3"),
                   PluginA{QStringLiteral("Line3"), QStringLiteral("/p/libc.so"), {QStringLiteral("A=1")}});
    return records;
}

// Takes the bytes by value, so the shared constant stays whole. A line that does not occur is
// passed over silently, so its spelling has to match the text, line end included.
QByteArray without(QByteArray bytes, const QByteArray &line)
{
    return bytes.replace(line, QByteArray());
}

bool ownerOnly(const QString &path)
{
    // The User bits repeat the rights of the current user, so they are masked out before the
    // comparison. Mode 0600 leaves just the two Owner bits and passes; 0644 leaves the group and
    // other read bits as well and fails.
    return (QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser))
           == (QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

QStringList copiesIn(const QString &dir)
{
    // The pattern is bound to the name Host.ini, so a test that counts copies has to use that file
    // name.
    return QDir(dir).entryList({QStringLiteral("Host.ini.*.bak")}, QDir::Files);
}
} // namespace

// Files that cannot be read as records: each is told, only its complete
// records are taken, and it is copied before SavePlugin rewrites it. Files
// that QSettings or a person could have written as they stand are no damage.
void tst_SetupConfiguration::damagedRecords_data()
{
    QTest::addColumn<QByteArray>("content");
    // Compared with damage() word for word, so rewording a message means changing its row here.
    QTest::addColumn<QString>("damage"); // empty: not damaged
    QTest::addColumn<QStringList>("instances");

    const QStringList all{"Line1", "Line2", "Line3"};
    const QString cut = QStringLiteral("its last line is cut short: it has no line end");
    // A cut at 20, 40, 60, 80 and 90 % of the file.
    QTest::newRow("cut to 20 %") << written.left(64) << cut << QStringList();
    // The text is 321 bytes long, so 128 bytes are 40 %. This cut falls in the third key of record
    // 1, so no record is complete yet.
    QTest::newRow("cut to 40 %") << written.left(128) << cut << QStringList();
    // Record 1 ends at byte 177; byte 192 lies inside the first key of record 2, so Line1 alone is
    // complete.
    QTest::newRow("cut to 60 %") << written.left(192) << cut << QStringList{"Line1"};
    // Byte 256 falls after "A=1 and before its closing quote, in the first key of record 3.
    QTest::newRow("cut to 80 %, inside quotes") << written.left(256) << cut << QStringList{"Line1", "Line2"};
    QTest::newRow("cut to 90 %") << written.left(288) << cut << QStringList{"Line1", "Line2"};
    // The last line is left as "3\plugin=/p/". The key is there but its value is not whole, so
    // record 3 has to be dropped rather than taken with a wrong path.
    QTest::newRow("cut inside the last file key") << written.left(written.indexOf("libc.so")) << cut
                                                   << QStringList{"Line1", "Line2"};
    // Only the final line end is gone. All records stand before that line, so they are all taken,
    // but the file still counts as damaged.
    QTest::newRow("cut by the last line end") << written.chopped(1) << cut << all;
    QTest::newRow("cut at a line end, before the count")
        << without(written, "size=3\n") << "the group \"Plugins\" holds records but no record count" << all;
    // A wrong record count is told but costs no record: record 3 is complete and is taken although
    // the count says 2.
    QTest::newRow("count that does not match") << QByteArray(written).replace("size=3", "size=2")
                                               << "record 3 lies beyond the record count 2" << all;
    QTest::newRow("count that is no count") << QByteArray(written).replace("size=3", "size=three")
                                            << "the record count of the group \"Plugins\" is no count" << all;
    QTest::newRow("a record missing") << QByteArray(written).replace("size=3", "size=4")
                                      << "record 4 of 4 is missing" << all;
    // Damage inside one record drops that record alone; its neighbours are still taken.
    QTest::newRow("a record without its file key")
        << without(written, "2\\plugin=/p/libb.so\n") << "record 2 has no \"plugin\" key"
        << QStringList{"Line1", "Line3"};
    QTest::newRow("a parameter line missing")
        << without(written, "1\\arguments\\2\\line=\"x, y\"\n") << "parameter line 2 of 2 of record 1 is missing"
        << QStringList{"Line2", "Line3"};
    // Unlike the record count, a wrong count of parameter lines costs the record, since its
    // arguments can no longer be known to be complete.
    QTest::newRow("a parameter line beyond its count")
        << QByteArray(written).replace("1\\arguments\\size=2", "1\\arguments\\size=1")
        << "parameter line 2 of record 1 lies beyond its count 1" << QStringList{"Line2", "Line3"};
    QTest::newRow("parameter lines without their count")
        << without(written, "3\\arguments\\size=1\n") << "record 3 has parameter lines but no count of them"
        << QStringList{"Line1", "Line2"};
    QTest::newRow("garbage") << tarntest::garbageBytes(3000) << "it holds bytes that are no text, on line 1"
                             << QStringList();
    // The 64 bytes cover both group headers, as "[Plugins]" ends before byte 56. The intact
    // records further down then belong to no known group, and none is taken.
    QTest::newRow("garbage over the start") << tarntest::garbageBytes(64) + written.mid(64)
                                            << "it holds bytes that are no text, on line 1" << QStringList();
    QTest::newRow("text that is no settings file")
        << QByteArray("Shopping list\nmilk\n") << "line 1 is neither a group, a key nor a comment" << QStringList();
    // The header is broken but still recognised, so the damage is told and the records below it
    // are taken all the same.
    QTest::newRow("a group without its end") << QByteArray(written).replace("[Plugins]", "[Plugins")
                                             << "line 4 starts a group but has no \"]\"" << all;

    // From here on the rows are files that must not be reported, or each save of a sound file
    // would leave a needless copy.
    QTest::newRow("as written") << written << QString() << all;
    QTest::newRow("empty") << QByteArray() << QString() << QStringList();
    QTest::newRow("blank lines only") << QByteArray("\n\n  \n") << QString() << QStringList();
    QTest::newRow("other groups only") << QByteArray("[General]\npeers=127.0.0.1:4000\n") << QString()
                                       << QStringList();
    QTest::newRow("no records") << QByteArray("[Plugins]\nsize=0\n") << QString() << QStringList();
    // A missing instance key means the empty name, which sorts first in the expected list. A
    // missing plugin key, in contrast, is damage.
    QTest::newRow("the unnamed instance without its key")
        << without(written, "2\\instance=Line2\n") << QString() << QStringList{"", "Line1", "Line3"};
    // No count and no lines together mean a record without parameters. A missing count is damage
    // only when lines are there, as in the row for record 3 above.
    QTest::newRow("a record without parameter line keys")
        << without(written, "2\\arguments\\size=0\n") << QString() << all;
    QByteArray windows = "\xEF\xBB\xBF; written by hand\r\n# a comment\r\n" + written;
    // The first replacement turns the two hand-written line ends into CR CR LF, as they had a CR
    // already. The second one brings them back to CR LF.
    windows.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
    QTest::newRow("byte order mark, CR LF, comments") << windows << QString() << all;
}

void tst_SetupConfiguration::damagedRecords()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, damage);
    QFETCH(QStringList, instances);
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Checking the number of bytes written keeps a short write from posing as the damage under
        // test.
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    SetupConfiguration configuration(path);
    QCOMPARE(configuration.damage(), damage);
    QCOMPARE(configuration.isDamaged(), !damage.isEmpty());
    QCOMPARE(configuration.keys(), instances);
    // A record taken is the record as it was written.
    const QMap<QString, PluginA> records = writtenRecords();
    for (const PluginA &record : configuration.values()) {
        // An empty name occurs only in the row that removed the instance key of record 2, so its
        // path and arguments are compared with those of Line2.
        const PluginA original = records.value(record.nameInstance.isEmpty() ? QStringLiteral("Line2")
                                                                             : record.nameInstance);
        QCOMPARE(record.plugin, original.plugin);
        QCOMPARE(record.arguments, original.arguments);
    }
    // The sentence counts the records taken and fits the noun: one gives "1 complete record", none
    // gives "0 complete records".
    if (configuration.isDamaged())
        QCOMPARE(configuration.damageText(),
                 QStringLiteral("The plugin records file %1 is damaged (%2); %3 complete record%4 could be read "
                                "from it")
                     .arg(path, damage)
                     .arg(instances.size())
                     .arg(instances.size() == 1 ? "" : "s"));

    // The file changed since it was read, as when another program touched
    // it: QSettings reads it again when it writes, and a line it cannot take
    // leaves a format error as the status of the write.
    QFile touched(path);
    // Setting the file time needs an open file, and ReadWrite opens it without emptying it as
    // WriteOnly would.
    QVERIFY(touched.open(QIODevice::ReadWrite));
    // A whole minute back makes the time differ even where file times are coarse. The bytes stay
    // the same, so the copy can still be compared with the original content.
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    touched.close();

    QVERIFY(configuration.AddPlugin(QStringLiteral("Added"), QStringLiteral("/p/new.so"), {}));
    QVERIFY(configuration.SavePlugin());
    const QStringList copies = copiesIn(dir.path());
    // The damage state tells how the file was read. It has to outlast the successful save, or the
    // damaged rows would end in the wrong branch here.
    if (!configuration.isDamaged()) {
        QCOMPARE(copies, QStringList());
    } else {
        // One copy of the damaged file as it was, owner-only, named in the text.
        QCOMPARE(copies.size(), 1);
        const QString copy = dir.filePath(copies.first());
        QCOMPARE(contentOf(copy), content);
        QVERIFY(ownerOnly(copy));
        QCOMPARE(configuration.copyText(), "the damaged file is kept in " + copy);
        // Asking again after the save gives the copy already made, not a second one.
        QCOMPARE(configuration.keepDamagedCopy(), copy);
    }
    // The file written holds the records taken and the new one, undamaged.
    SetupConfiguration again(path);
    QCOMPARE(again.damage(), QString());
    QStringList afterSave = instances + QStringList{"Added"};
    // keys() is sorted, so the new name has to be moved to its place: "Added" comes before "Line1"
    // but after the empty name.
    afterSave.sort();
    QCOMPARE(again.keys(), afterSave);
    // Reading the rewritten file makes no further copy.
    QCOMPARE(copiesIn(dir.path()), copies);
}

// Files QSettings wrote are never damaged: with a record added to a file
// written before (its old keys stay where they stood), a record removed,
// ten records and more, texts with every special character.
void tst_SetupConfiguration::savedFilesAreNotDamaged()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    {
        SetupConfiguration first(path);
        for (const PluginA &record : writtenRecords())
            QVERIFY(first.AddPlugin(record.nameInstance, record.plugin, record.arguments));
        QSettings other(path, QSettings::IniFormat);
        other.setValue(QStringLiteral("peers"), QStringLiteral("127.0.0.1:4000:255.255.255.0"));
        // The foreign key reaches the file after the first object was built and before it saves,
        // so SavePlugin has to merge with the file instead of replacing it.
        other.sync();
        QVERIFY(first.SavePlugin());
    }
    // Ties the constant to what SavePlugin really writes. If the format changes, this fails first
    // and shows that the damage rows need new text.
    QCOMPARE(contentOf(path), written);

    // Texts that would mean something else in an INI file if they were stored unescaped: line
    // breaks, a group header, comment signs, quotes, separators and an empty line.
    const QStringList odd{QStringLiteral("tab\there"), QStringLiteral("line\nbreak\r\n"),
                          QStringLiteral("[group]"), QStringLiteral("; not a comment"), QStringLiteral("# nor this"),
                          QStringLiteral("quote \" and \\ backslash"), QStringLiteral("Äöü €"), QString(),
                          QStringLiteral("a=b=c, d")};
    // Kept in step with each change below. The lambda holds it by reference and so compares with
    // the state of the current round.
    QMap<QString, PluginA> expected = writtenRecords();
    const auto check = [&](const char *step) {
        SetupConfiguration read(path);
        QVERIFY2(!read.isDamaged(), qPrintable(QStringLiteral("%1: %2").arg(step, read.damage())));
        QCOMPARE(read.keys(), expected.keys());
        for (const PluginA &record : expected)
            QCOMPARE(read.value(record.nameInstance).arguments, record.arguments);
    };
    // Each round opens the file left by the one before, so the changes add up: 4 records after the
    // first round, then 3, then 15, then 16.
    for (int round = 0; round < 4; ++round) {
        SetupConfiguration configuration(path);
        QVERIFY(!configuration.isDamaged());
        if (round == 0) {
            QVERIFY(configuration.AddPlugin(QStringLiteral("Line0"), QStringLiteral("/p/odd.so"), odd));
            expected.insert(QStringLiteral("Line0"),
                            PluginA{QStringLiteral("Line0"), QStringLiteral("/p/odd.so"), odd});
        } else if (round == 1) {
            // The path is left empty because the instance name alone picks the record.
            configuration.RemovePlugin(QStringLiteral("Line1"), QString());
            expected.remove(QStringLiteral("Line1"));
        } else if (round == 2) {
            // Twelve more records bring the total to 15, so record numbers reach two digits, where
            // order as text and order as numbers part ("10" sorts before "2").
            for (int i = 10; i < 22; ++i) {
                const QString name = QStringLiteral("Many%1").arg(i);
                const QStringList lines{QString::number(i), QStringLiteral("x")};
                QVERIFY(configuration.AddPlugin(name, QStringLiteral("/p/many.so"), lines));
                expected.insert(name, PluginA{name, QStringLiteral("/p/many.so"), lines});
            }
        } else {
            QVERIFY(configuration.AddPlugin(QString(), QStringLiteral("/p/unnamed.so"), {}));
            expected.insert(QString(), PluginA{QString(), QStringLiteral("/p/unnamed.so"), {}});
        }
        QVERIFY(configuration.SavePlugin());
        check("saved");
        // A failed check inside the lambda only leaves the lambda, so the test has to ask for the
        // failure and stop by itself.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(copiesIn(dir.path()), QStringList());
}

// Without a copy of the damaged file nothing rewrites it: here no file
// larger than the damaged one may be written, so the copy fails while the
// records alone would fit.
void tst_SetupConfiguration::damagedFileWithoutCopyIsNotRewritten()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    // 321 bytes of records and 4096 of garbage make 4417 bytes, above the limit of 2048 set below,
    // while the records alone stay well under it.
    const QByteArray damaged = written + tarntest::garbageBytes(4096);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), qint64(damaged.size()));
    }
    SetupConfiguration configuration(path);
    QVERIFY(configuration.isDamaged());

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    limited.rlim_cur = 2048;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails with an error instead, and that is the case wanted here.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Both results are only stored here. A failing check returns at once and would leave the limit
    // and the ignored signal in force for the tests that follow.
    const QString copy = configuration.keepDamagedCopy();
    const bool saved = configuration.SavePlugin();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    QCOMPARE(copy, QString());
    QVERIFY(!saved);
    QCOMPARE(configuration.copyText(),
             QStringLiteral("no copy of the damaged file could be kept, so it is not rewritten"));
    QCOMPARE(contentOf(path), damaged);
    // The failed attempt must not leave a partial copy behind either.
    QCOMPARE(copiesIn(dir.path()), QStringList());

    // With room again, the copy is made and the file written.
    QVERIFY(configuration.SavePlugin());
    QCOMPARE(copiesIn(dir.path()).size(), 1);
    QCOMPARE(contentOf(dir.filePath(copiesIn(dir.path()).first())), damaged);
}

// A damaged file whose format error QSettings keeps as its status: a write
// that is then refused is still told. The file may not be written: for root,
// whom permissions do not stop, it is made immutable.
void tst_SetupConfiguration::failedWriteOfADamagedFileIsTold()
{
    tarntest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.ini"));
    // The missing bracket is a line QSettings cannot take, which gives the format error this test
    // needs.
    const QByteArray damaged = QByteArray(written).replace("[Plugins]", "[Plugins");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), qint64(damaged.size()));
    }
    SetupConfiguration configuration(path);
    QVERIFY(configuration.isDamaged());
    QVERIFY(configuration.AddPlugin(QStringLiteral("Added"), QStringLiteral("/p/new.so"), {}));
    // Changed since it was read: QSettings reads it again, format error and all.
    QFile touched(path);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    touched.close();

    const auto chattr = [&](const char *flag) {
        return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(flag), path}) == 0;
    };
    bool locked = false;
    if (geteuid() == 0) {
        locked = chattr("+i");
        // Some file systems do not know the immutable flag. As root there is then no way here to
        // have the write refused, so the test is skipped.
        if (!locked)
            QSKIP("chattr +i is not supported here");
    } else {
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
    }
    // The result is checked only after the flag is off again: an immutable file cannot be deleted,
    // so an early return would leave the directory behind.
    const bool saved = configuration.SavePlugin();
    if (locked)
        QVERIFY(chattr("-i"));

    QVERIFY(!saved);
    QCOMPARE(contentOf(path), damaged);
    // The copy is made before the write is tried and stays when the write is refused; only the
    // file itself was locked, not its directory.
    QCOMPARE(copiesIn(dir.path()).size(), 1);
    QCOMPARE(contentOf(dir.filePath(copiesIn(dir.path()).first())), damaged);
}

// The main without a GUI gives the tests a QCoreApplication, so they run without a display.
QTEST_GUILESS_MAIN(tst_SetupConfiguration)
#include "tst_setupconfiguration.moc"
