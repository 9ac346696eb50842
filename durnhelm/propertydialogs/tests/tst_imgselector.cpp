/*
 * Checks an image path picker that takes a path when it is absolute and names an existing file,
 * and otherwise keeps what it had. Paths arrive through setImgStr or from the QFileDialog behind
 * the tool button, and the setImgStr rows expect an icon exactly when a path is held. The tests
 * share one temporary folder, filled in initTestCase, which Qt Test runs once before the others.
 */
#include "dialogdriver.h"
#include "imgselector.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QToolButton>
#include <QtTest>

class TestImgSelector : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setImgStr_data();
    void setImgStr();
    void deletedFileIsRefused();
    void chooserPicks();
    void chooserCancelled();

private:
    QString make(const QString &name);
    // Shared by the tests, so the files made in initTestCase must stay in place;
    // deletedFileIsRefused makes and removes a file of its own.
    tarntest::TempDir dir;
};

QString TestImgSelector::make(const QString &name)
{
    // The same six bytes of GIF signature go into each file whatever its extension, so these tests
    // cannot rely on a picture that decodes.
    return dir.write(name, "GIF89a");
}

void TestImgSelector::initTestCase()
{
    QVERIFY(dir.isValid());
    make(QStringLiteral("valve.gif"));
    make(QStringLiteral("pump.png"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
}

void TestImgSelector::setImgStr_data()
{
    QTest::addColumn<QStringList>("inputs"); // "@" stands for the test folder
    QTest::addColumn<QString>("path");
    QTest::newRow("nothing chosen") << QStringList() << "";
    QTest::newRow("existing file") << QStringList{"@/valve.gif"} << "@/valve.gif";
    QTest::newRow("missing file") << QStringList{"@/nothere.png"} << "";
    QTest::newRow("empty") << QStringList{""} << "";
    // This path exists, so existence alone is not enough: it has to be a file.
    QTest::newRow("folder") << QStringList{"@/folder"} << "";
    QTest::newRow("relative") << QStringList{"valve.gif"} << "";
    QTest::newRow("missing keeps") << QStringList{"@/valve.gif", "@/nothere.png"} << "@/valve.gif";
    QTest::newRow("replaced") << QStringList{"@/valve.gif", "@/pump.png"} << "@/pump.png";
}

void TestImgSelector::setImgStr()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, path);
    // A relative name would resolve here if it were taken.
    QDir::setCurrent(dir.path());
    ImgSelector button;
    for (const QString &s : inputs)
        button.setImgStr(QString(s).replace(QLatin1Char('@'), dir.path()));
    QCOMPARE(button.getImgStr(), QString(path).replace(QLatin1Char('@'), dir.path()));
    auto *tool = button.findChild<QToolButton *>(QStringLiteral("toolButton"));
    QVERIFY(tool);
    QCOMPARE(tool->icon().isNull(), path.isEmpty());
}

void TestImgSelector::deletedFileIsRefused()
{
    const QString path = make(QStringLiteral("gone.png"));
    // A failed removal would leave the file in place and make the refusal below meaningless.
    QVERIFY(QFile::remove(path));
    ImgSelector button;
    button.setImgStr(path);
    QCOMPARE(button.getImgStr(), QString());
}

void TestImgSelector::chooserPicks()
{
    ImgSelector button;
    const QString valve = dir.filePath(QStringLiteral("valve.gif"));
    // The current image decides where the chooser starts, which startDir records below.
    button.setImgStr(valve);
    QString title;
    QStringList filters;
    QString startDir;
    tarntest::whenDialogOpens([&](QDialog *d) {
        auto *chooser = qobject_cast<QFileDialog *>(d);
        QVERIFY(chooser);
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
        startDir = chooser->directory().absolutePath();
        chooser->selectFile(dir.filePath(QStringLiteral("pump.png")));
        d->accept();
    });
    tarntest::clickButton(&button, QStringLiteral("toolButton"));
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(title, QStringLiteral("Open image..."));
    // The order counts too, as QStringList compares element by element.
    QCOMPARE(filters, (QStringList{"Common Graphics (*.png *.jpg *.jpeg *.gif)",
                                   "Portable Network Graphics (PNG) (*.png)", "JPEG (*.jpg *.jpeg)",
                                   "Graphics Interchange Format (*.gif)", "All Files (*)"}));
    // Both sides go through absolutePath(), so a different spelling of the same folder does not
    // fail the test.
    QCOMPARE(startDir, QDir(dir.path()).absolutePath());
    QCOMPARE(button.getImgStr(), dir.filePath(QStringLiteral("pump.png")));
}

void TestImgSelector::chooserCancelled()
{
    ImgSelector button;
    tarntest::whenDialogOpens([](QDialog *d) { d->reject(); });
    tarntest::clickButton(&button, QStringLiteral("toolButton"));
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(button.getImgStr(), QString());
}

QTEST_MAIN(TestImgSelector)
#include "tst_imgselector.moc"
