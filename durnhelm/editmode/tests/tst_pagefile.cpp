/*
 * Tests how an edited page reaches its file: the name chosen for "save as", the text as written,
 * and the old content after a failed write. The failures are real ones, made with a read-only
 * file, a missing folder and a full file system.
 */
#include "fullfilesystem.h"
#include "pagefile.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Saving an edited page.
class tst_PageFile : public QObject
{
    Q_OBJECT

private slots:
    // Upper case suffixes count as page suffixes, and an unknown suffix is kept with .htm added
    // behind it.
    void saveAsName_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "/p/page" << "/p/page.htm";
        QTest::newRow("htm") << "/p/page.htm" << "/p/page.htm";
        QTest::newRow("upper HTML") << "/p/PAGE.HTML" << "/p/PAGE.HTML";
        QTest::newRow("other suffix") << "/p/page.txt" << "/p/page.txt.htm";
    }
    void saveAsName()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(PageFile::saveAsName(chosen), written);
    }

    // The text is written as UTF-8 without tbody tags; a file that cannot be
    // written keeps its content.
    void write()
    {
        tarntest::TempDir dir;
        const QString file = dir.write(QStringLiteral("page.htm"), "old");
        QString error;
        // The lower case tbody tags must go while the upper case one stays. The micro sign takes
        // two bytes in UTF-8, so a wrong encoding would show.
        const QString html = QStringLiteral("<table><tbody><tr><td>\u00b5</td></tr></tbody></table><TBODY>");
        QVERIFY2(PageFile::write(file, html, &error), qPrintable(error));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(in.readAll()), QStringLiteral("<table><tr><td>\u00b5</td></tr></table><TBODY>"));
        in.close();

        const QString readOnly = dir.write(QStringLiteral("locked.htm"), "keep me");
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadUser));
        QVERIFY(!PageFile::write(readOnly, html, &error));
        QVERIFY(!error.isEmpty());
        QFile locked(readOnly);
        QVERIFY(locked.open(QIODevice::ReadOnly));
        QCOMPARE(locked.readAll(), QByteArray("keep me"));

        // The folder does not exist, and writing must not create it.
        QVERIFY(!PageFile::write(dir.filePath(QStringLiteral("missing/page.htm")), html, &error));
    }

    // On a full disk the page keeps its content and the reason is given (the
    // editor shows it: "The page could not be saved to <file>: <reason>").
    void fullDiskKeepsPage_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("small page") << 100; // inside Qt's write buffer
        QTest::newRow("page beyond the write buffer") << 40000;
    }
    void fullDiskKeepsPage()
    {
        QFETCH(int, size);
        tarntest::FullFilesystem fs;
        // Where no small file system can be set up the test is skipped with the reason, not
        // failed.
        if (!fs.isValid())
            QSKIP(qPrintable(fs.reason()));
        const QString file = fs.write(QStringLiteral("page.htm"), "<p>older page</p>");
        // The page is written while there is room; only then is the rest of the space used up.
        QVERIFY(!file.isEmpty() && fs.fill());
        QString error;
        QVERIFY(!PageFile::write(file, QString(size, QLatin1Char('x')), &error));
        QCOMPARE(error, QStringLiteral("No space left on device"));
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), QByteArray("<p>older page</p>"));
        // A failed write must leave no second file beside the page.
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files), QStringList{"page.htm"});
    }
};

QTEST_GUILESS_MAIN(tst_PageFile)
#include "tst_pagefile.moc"
