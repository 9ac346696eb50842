// The checked save of whole files: on a full filesystem every form of it
// fails, says why and leaves the previous file byte for byte; the leftovers
// of killed saves go at the next save of the same file, the temporary file of
// a running save and unrelated files stay; permissions, links and special
// files are handled as documented.
#include "filesave.h"
#include "fullfilesystem.h"
#include "tempdir.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

enum class Form { Whole, Pieces, Text, Data };

// Saves content in the form given; false and why when it failed.
bool save(Form form, const QString &path, const QByteArray &content, QString *why)
{
    if (form == Form::Whole)
        return tarn::saveWholeFile(path, content, why);
    tarn::FileSave file(path);
    if (!file.open()) {
        *why = file.errorString();
        return false;
    }
    bool saved = false;
    switch (form) {
    case Form::Pieces:
        for (int at = 0; at < content.size(); at += 100)
            file.write(content.mid(at, 100));
        saved = file.commit();
        break;
    case Form::Text: {
        QTextStream out(file.device());
        out << QString::fromLatin1(content);
        saved = file.commit(out);
        break;
    }
    case Form::Data: {
        QDataStream out(file.device());
        out.writeRawData(content.constData(), content.size());
        saved = file.commit(out);
        break;
    }
    case Form::Whole:
        break;
    }
    *why = file.errorString();
    return saved;
}

} // namespace

Q_DECLARE_METATYPE(Form)

class tst_FileSave : public QObject
{
    Q_OBJECT
private slots:
    void fullFilesystemKeepsOldFile_data();
    void fullFilesystemKeepsOldFile();
    void leftoversOfKilledSavesGo_data();
    void leftoversOfKilledSavesGo();
    void runningSaveKeepsItsFile();
    void permissionsLinksAndSpecialFiles();
};

void tst_FileSave::fullFilesystemKeepsOldFile_data()
{
    QTest::addColumn<Form>("form");
    QTest::addColumn<int>("size");
    // 100 bytes fit Qt's write buffer: their write happens only at the end.
    QTest::newRow("whole, small") << Form::Whole << 100;
    QTest::newRow("whole, beyond the write buffer") << Form::Whole << 40000;
    QTest::newRow("pieces, small") << Form::Pieces << 300;
    QTest::newRow("pieces, beyond the write buffer") << Form::Pieces << 40000;
    QTest::newRow("text stream, small") << Form::Text << 100;
    QTest::newRow("data stream, small") << Form::Data << 100;
}

void tst_FileSave::fullFilesystemKeepsOldFile()
{
    QFETCH(Form, form);
    QFETCH(int, size);
    tarntest::FullFilesystem fs;
    if (!fs.isValid())
        QSKIP(qPrintable(fs.reason()));
    const QString path = fs.filePath(QStringLiteral("store"));
    const QByteArray old(1000, 'o');
    writeFile(path, old);
    QVERIFY(fs.fill());

    QString why;
    QVERIFY(!save(form, path, QByteArray(size, 'n'), &why));
    QCOMPARE(why, QStringLiteral("No space left on device"));
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList{"store"}); // no temporary file stays

    // With space again the same save succeeds.
    fs.release();
    QVERIFY2(save(form, path, QByteArray(size, 'n'), &why), qPrintable(why));
    QCOMPARE(readFile(path), QByteArray(size, 'n'));
}

void tst_FileSave::leftoversOfKilledSavesGo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by a killed save") << "out.co.Ab3xZ9.saving" << false << true;
    QTest::newRow("of a save still running") << "out.co.Ab3xZ9.saving" << true << false;
    QTest::newRow("another file's") << "out.cox.Ab3xZ9.saving" << false << false;
    QTest::newRow("a user's copy") << "out.co.backup" << false << false;
    QTest::newRow("five characters") << "out.co.Ab3xZ.saving" << false << false;
    QTest::newRow("not letters or digits") << "out.co.Ab3-Z9.saving" << false << false;
    QTest::newRow("another ending") << "out.co.Ab3xZ9.saved" << false << false;
}

void tst_FileSave::leftoversOfKilledSavesGo()
{
    QFETCH(QString, name);
    QFETCH(bool, locked);
    QFETCH(bool, removed);
    tarntest::TempDir dir;
    const QString leftover = dir.write(name, QByteArray(5000, 'p'));
    dir.write(QStringLiteral("out.co"), "old");
    // A running save holds the lock on its own open file.
    const int fd = ::open(QFile::encodeName(leftover).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    if (locked)
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

    QString why;
    QVERIFY2(tarn::saveWholeFile(dir.filePath(QStringLiteral("out.co")), "new", &why), qPrintable(why));
    ::close(fd);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("out.co"))), QByteArray("new"));
    QCOMPARE(QFileInfo::exists(leftover), !removed);
    QStringList expected{QStringLiteral("out.co")};
    if (!removed)
        expected << name;
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
}

void tst_FileSave::runningSaveKeepsItsFile()
{
    // Two saves of one file at once: the second neither removes the first
    // one's temporary file nor stops it; the later commit wins.
    tarntest::TempDir dir;
    const QString target = dir.filePath(QStringLiteral("out.co"));
    tarn::FileSave running(target);
    QVERIFY(running.open());
    QVERIFY(running.write(QByteArray(20000, 'r')));
    const QStringList during = QDir(dir.path()).entryList(QDir::Files);
    QCOMPARE(during.size(), 1);

    QString why;
    QVERIFY2(tarn::saveWholeFile(target, "second", &why), qPrintable(why));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), (QStringList{"out.co", during.first()}));
    QVERIFY2(running.commit(), qPrintable(running.errorString()));
    QCOMPARE(readFile(target), QByteArray(20000, 'r'));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.co"});
}

void tst_FileSave::permissionsLinksAndSpecialFiles()
{
    tarntest::TempDir dir;
    QString why;
    // A replaced file keeps its mode; a new one gets 0666 less the umask;
    // named permissions are taken as they are.
    const QString kept = dir.write(QStringLiteral("kept"), "old");
    QVERIFY(QFile::setPermissions(kept, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    QVERIFY(tarn::saveWholeFile(kept, "new", &why));
    QCOMPARE(QFile::permissions(kept) & 0x0777, QFileDevice::Permissions(0x0640));

    const mode_t mask = ::umask(022);
    QVERIFY(tarn::saveWholeFile(dir.filePath(QStringLiteral("new")), "new", &why));
    ::umask(mask);
    QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("new"))) & 0x0777, QFileDevice::Permissions(0x0644));

    QVERIFY(tarn::saveWholeFile(kept, "private", QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why));
    QCOMPARE(QFile::permissions(kept) & 0x0777, QFileDevice::Permissions(0x0600));

    // A link is followed: the file it points to is replaced, the link stays.
    QVERIFY(QFile::link(kept, dir.filePath(QStringLiteral("link"))));
    QVERIFY(tarn::saveWholeFile(dir.filePath(QStringLiteral("link")), "through the link", &why));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("link"))).isSymLink());
    QCOMPARE(readFile(kept), QByteArray("through the link"));

    // A special file is written in place; a full device fails the save.
    QVERIFY(tarn::saveWholeFile(QStringLiteral("/dev/null"), "nothing", &why));
    QVERIFY(!tarn::saveWholeFile(QStringLiteral("/dev/full"), "nothing", &why));
    QCOMPARE(why, QStringLiteral("No space left on device"));
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());

    // A missing folder is told.
    QVERIFY(!tarn::saveWholeFile(dir.filePath(QStringLiteral("no/such")), "x", &why));
    QCOMPARE(why, QStringLiteral("No such file or directory"));
}

QTEST_GUILESS_MAIN(tst_FileSave)
#include "tst_filesave.moc"
