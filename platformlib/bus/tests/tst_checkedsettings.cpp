// Settings files written through tarn::CheckedSettings: with space, the bytes
// QSettings itself writes; on a full disk (the file's own, or the working
// copy's with room for QSettings' lock file only, where QSettings alone
// empties the file and reports no error) the file keeps its content byte for
// byte and the failure is told; the host's plugin records
// (SetupConfiguration::SavePlugin) the same.
#include "checkedsettings.h"
#include "fullfilesystem.h"
#include "loglines.h"
#include "setupconfiguration.h"
#include "subscription.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

// A file that cannot be opened gives a marker text, so a lost file is not mistaken for an emptied
// one.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Some settings of every kind the programs keep.
void fill(QSettings &settings)
{
    settings.setValue(QStringLiteral("peers"), QStringList{"127.0.0.2:4892", "127.0.0.3:4892"});
    settings.setValue(QStringLiteral("peerPort"), 4892);
    settings.setValue(QStringLiteral("OwnerLookUp"), QVariantMap{{QStringLiteral("Speed"), 1}});
    settings.beginGroup(QStringLiteral("DefaultPath"));
    // The comma matters: in INI text an unquoted comma separates list items, so this value tests
    // the quoting.
    settings.setValue(QStringLiteral("pluginDir"), QStringLiteral("/opt/plugins, and more"));
    settings.endGroup();
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    settings.setValue(QStringLiteral("key"), QByteArray("\x00\x01", 2));
}

// Sets TMPDIR while it lives: where CheckedSettings makes its working copy.
class TemporaryFolder
{
public:
    // Both the old value and whether there was one are taken before the change, since an unset and
    // an empty variable read alike. An empty path leaves TMPDIR as it is.
    explicit TemporaryFolder(const QString &path) : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        if (!path.isEmpty())
            qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TemporaryFolder()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

class tst_CheckedSettings : public QObject
{
    Q_OBJECT
private slots:
    void sameBytesAsQSettings();
    void storeKeepsItsFallbacks();
    void fullDiskKeepsFile_data();
    void fullDiskKeepsFile();
};

void tst_CheckedSettings::sameBytesAsQSettings()
{
    tarntest::TempDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.ini"));
    const QString checked = dir.filePath(QStringLiteral("checked.ini"));
    {
        // The scope ends before the copy below is made, because QSettings writes its pending
        // changes to disk when it is destroyed.
        QSettings first(plain, QSettings::IniFormat);
        first.setValue(QStringLiteral("zeta"), 1);
        first.setValue(QStringLiteral("Plugins/size"), 0);
        first.setValue(QStringLiteral("alpha"), QStringLiteral("a"));
    }
    QVERIFY(QFile::copy(plain, checked));
    // Only the copy gets these narrow permissions; the check near the end shows that saving kept
    // them.
    QVERIFY(QFile::setPermissions(checked, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    {
        // The reference file: the same changes as below, written by QSettings alone when the scope
        // closes, still inside group A/B.
        QSettings settings(plain, QSettings::IniFormat);
        fill(settings);
        settings.remove(QStringLiteral("alpha"));
        settings.beginGroup(QStringLiteral("A"));
        settings.beginGroup(QStringLiteral("B"));
        settings.setValue(QStringLiteral("k"), 1);
        settings.setValue(QStringLiteral("m"), 2);
    }
    // Here the same changes reach the disk in three saves instead of one, and the bytes must still
    // match.
    tarn::CheckedSettings settings(checked);
    fill(settings);
    settings.remove(QStringLiteral("alpha"));
    QCOMPARE(settings.fileName(), checked);
    QVERIFY2(settings.save(), qPrintable(settings.errorString()));
    // Saved inside groups: the caller stays in them.
    settings.beginGroup(QStringLiteral("A"));
    settings.beginGroup(QStringLiteral("B"));
    settings.setValue(QStringLiteral("k"), 1);
    QVERIFY2(settings.save(), qPrintable(settings.errorString()));
    QCOMPARE(settings.group(), QStringLiteral("A/B"));
    settings.setValue(QStringLiteral("m"), 2);
    settings.endGroup();
    settings.endGroup();
    QVERIFY2(settings.save(), qPrintable(settings.errorString()));
    QCOMPARE(bytesOf(checked), bytesOf(plain));
    // The mask drops the separate owner flags and keeps user, group and others; 0x0600 is read and
    // write for the user, nothing for the rest.
    QCOMPARE(QFile::permissions(checked) & 0x0777, QFileDevice::Permissions(0x0600));
    // The exact listing also proves that no lock file or working copy stays beside the settings.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"checked.ini", "plain.ini"}));
}

void tst_CheckedSettings::storeKeepsItsFallbacks()
{
    // The (organisation, application) form reads what QSettings of that
    // form reads, the system-wide file included, and writes the user's file.
    tarntest::TempDir dir;
    // setPath acts on the whole process and only on QSettings objects made afterwards, so both
    // scopes are moved into the temporary folder before the first one is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("user")));
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.filePath(QStringLiteral("system")));
    const QString userFile = QSettings(QStringLiteral("org"), QStringLiteral("app")).fileName();
    // These unnamed objects write their value when the statement ends, so both fallback files
    // exist before CheckedSettings reads them.
    QSettings(QSettings::SystemScope, QStringLiteral("org"), QStringLiteral("app"))
        .setValue(QStringLiteral("login"), QStringLiteral("everyone"));
    QSettings(QStringLiteral("org")).setValue(QStringLiteral("shared"), 7);
    {
        tarn::CheckedSettings settings(QStringLiteral("org"), QStringLiteral("app"));
        QCOMPARE(settings.fileName(), userFile);
        QCOMPARE(settings.value(QStringLiteral("login")).toString(), QStringLiteral("everyone"));
        QCOMPARE(settings.value(QStringLiteral("shared")).toInt(), 7);
        settings.setValue(QStringLiteral("mine"), 1);
        QVERIFY2(settings.save(), qPrintable(settings.errorString()));
        // Meanwhile QSettings finds its files where it always did.
        QCOMPARE(QSettings(QStringLiteral("org"), QStringLiteral("app")).fileName(), userFile);
    }
    // Opened by path, QSettings has no fallbacks, so the keys are those of this file alone:
    // "login" and "shared" were read through but not copied into it.
    QSettings user(userFile, QSettings::IniFormat);
    QCOMPARE(user.allKeys(), QStringList{"mine"});
    QCOMPARE(QSettings(QStringLiteral("org"), QStringLiteral("app")).value(QStringLiteral("login")).toString(),
             QStringLiteral("everyone"));
}

void tst_CheckedSettings::fullDiskKeepsFile_data()
{
    QTest::addColumn<bool>("pluginRecords");   // else the window's settings
    QTest::addColumn<bool>("workingCopyFull"); // else the file's own disk
    QTest::addColumn<qint64>("keepFree");
    QTest::addColumn<bool>("saved");
    // Room for one small file: QSettings' lock file takes it, and QSettings
    // alone would then empty the file it writes and report no error.
    QTest::newRow("settings, the file's disk full") << false << false << qint64(0) << false;
    // The same 4096 free bytes give opposite results: on the file's own disk the save succeeds, as
    // the working copy lies elsewhere; where the working copy is made, the save fails.
    QTest::newRow("settings, the file's disk with room for one small file") << false << false << qint64(4096) << true;
    QTest::newRow("settings, working copy with room for one small file") << false << true << qint64(4096) << false;
    QTest::newRow("plugin records, the file's disk full") << true << false << qint64(0) << false;
    QTest::newRow("plugin records, the file's disk with room for one small file") << true << false << qint64(4096) << true;
    QTest::newRow("plugin records, working copy with room for one small file") << true << true << qint64(4096) << false;
}

void tst_CheckedSettings::fullDiskKeepsFile()
{
    QFETCH(bool, pluginRecords);
    QFETCH(bool, workingCopyFull);
    QFETCH(qint64, keepFree);
    QFETCH(bool, saved);
    tarntest::FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    tarntest::TempDir elsewhere;
    // Only one side is short of space: either the settings file lies on the small filesystem, or
    // it lies elsewhere and TMPDIR points there.
    const QString folder = workingCopyFull ? elsewhere.path() : fs.path();
    const QString path = QDir(folder).filePath(QStringLiteral("Ostrel.ini"));
    {
        // Saved while there is still space, so that each row starts with content that a failed
        // save could lose.
        SetupConfiguration records(path);
        records.AddPlugin(QStringLiteral("Line1"), QStringLiteral("libTressel.so"), {});
        records.AddPlugin(QStringLiteral("Gate"), QStringLiteral("libPandrel.so"), {QStringLiteral("PORT=4000")});
        QVERIFY(records.SavePlugin());
    }
    const QByteArray before = bytesOf(path);
    QVERIFY(before.contains("libPandrel.so"));

    // Made after the first save, which therefore used the usual TMPDIR. The destructor restores it
    // after each row, also when a failed check returns early.
    TemporaryFolder workingFolder(workingCopyFull ? fs.path() : QString());
    tarntest::LogLines log(QStringLiteral("tarn.settings.plugins"));
    QStringList errors;
    Subscription errorTexts(QStringLiteral("Errors"));
    // The signal comes in the writer's thread, here this one, so the list is filled by the time
    // the save returns. The subscription is declared after the list and goes first, so the handler
    // cannot outlive what it captures.
    connect(&errorTexts, &Subscription::SignalEventOccured, this,
            [&](qint16, qint16, QVariant) { errors << errorTexts.getSnglValue(0).toString(); });

    QByteArray added;
    if (pluginRecords) {
        SetupConfiguration records(path);
        records.AddPlugin(QStringLiteral("Extra"), QStringLiteral("libViewer.so"), {});
        // The disk is filled only after the records have been read, so the save is the step that
        // meets the shortage.
        QVERIFY(fs.fill(keepFree));
        QCOMPARE(records.SavePlugin(), saved);
        QCOMPARE(log.count(QStringLiteral("SetupConfiguration: cannot write ") + path), saved ? 0 : 1);
        added = "libViewer.so";
    } else {
        tarn::CheckedSettings settings(path);
        QVERIFY(fs.fill(keepFree));
        fill(settings);
        QCOMPARE(settings.saveOrReport(), saved);
        // A failure must reach "Errors" exactly once, with the text failureText() gives; a success
        // must put nothing there.
        QCOMPARE(errors, saved ? QStringList() : QStringList{settings.failureText()});
        QCOMPARE(settings.errorString().isEmpty(), saved);
        // Comes from fill(), so finding it proves the new settings reached the file.
        added = "peerPort=4892";
    }
    if (saved) {
        QVERIFY2(bytesOf(path).contains(added), bytesOf(path).constData());
        // The earlier plugin record must survive too: a save adds to the stored content and does
        // not replace it with the new keys alone.
        QVERIFY(bytesOf(path).contains("libPandrel.so"));
    } else {
        QCOMPARE(bytesOf(path), before);
    }
    // Holds for failed saves as well: nothing half-written is left in the file's folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Ostrel.ini"});
}

QTEST_GUILESS_MAIN(tst_CheckedSettings)
#include "tst_checkedsettings.moc"
