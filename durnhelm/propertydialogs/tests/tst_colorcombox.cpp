/*
 * Checks a colour picker widget from both sides: colours set as hex digits by code and colours
 * taken from the QColorDialog its button opens. The widget gives its colour back as six lower-case
 * digits, or an empty text when none was chosen, and paints the button icon to match. The chooser
 * tests hand their callback to whenDialogOpens before clicking, because the callback has to be
 * waiting when the dialog appears.
 */
#include "colorcombox.h"
#include "dialogdriver.h"

#include <QColorDialog>
#include <QToolButton>
#include <QtTest>

class TestColorCombox : public QObject
{
    Q_OBJECT
private slots:
    void setColor_data();
    void setColor();
    void chooserPicks();
    void chooserCancelled();
};

void TestColorCombox::setColor_data()
{
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("name");
    QTest::newRow("nothing chosen") << QStringList() << "";
    QTest::newRow("digits") << QStringList{"ff8000"} << "ff8000";
    QTest::newRow("upper case") << QStringList{"FF8000"} << "ff8000";
    QTest::newRow("empty keeps") << QStringList{"ff8000", ""} << "ff8000";
    // QColor itself would understand both "red" and "#00ff00"; the widget takes bare digits, so
    // the earlier colour stays.
    QTest::newRow("word keeps") << QStringList{"ff8000", "red"} << "ff8000";
    QTest::newRow("hash keeps") << QStringList{"ff8000", "#00ff00"} << "ff8000";
    QTest::newRow("garbage on empty") << QStringList{"zzzzzz"} << "";
    QTest::newRow("replaced") << QStringList{"ff8000", "0000ff"} << "0000ff";
    // Each digit of the three-digit form is doubled: f, 8, 0 become ff, 88, 00.
    QTest::newRow("short form") << QStringList{"f80"} << "ff8800";
}

void TestColorCombox::setColor()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, name);
    ColorCombox box;
    for (const QString &s : inputs)
        box.setColor(s);
    QCOMPARE(box.getColorName(), name);
    auto *button = box.findChild<QToolButton *>(QStringLiteral("toolButton"));
    QVERIFY(button);
    QCOMPARE(button->icon().isNull(), name.isEmpty());
    if (!name.isEmpty()) {
        const QImage swatch = button->icon().pixmap(15, 15).toImage();
        // name() gives a leading hash, which mid(1) drops; opposite corners are sampled so that a
        // swatch not reaching either of them fails.
        QCOMPARE(swatch.pixelColor(0, 0).name().mid(1), name);
        QCOMPARE(swatch.pixelColor(14, 14).name().mid(1), name);
    }
}

void TestColorCombox::chooserPicks()
{
    ColorCombox box;
    box.setColor(QStringLiteral("102030"));
    QColor initial;
    tarntest::whenDialogOpens([&](QDialog *d) {
        auto *chooser = qobject_cast<QColorDialog *>(d);
        QVERIFY(chooser);
        initial = chooser->currentColor();
        chooser->setCurrentColor(QColor(0xAB, 0xCD, 0xEF));
        chooser->accept();
    });
    tarntest::clickButton(&box, QStringLiteral("toolButton"));
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(initial, QColor(0x10, 0x20, 0x30));
    QCOMPARE(box.getColorName(), QStringLiteral("abcdef"));
}

void TestColorCombox::chooserCancelled()
{
    ColorCombox box;
    tarntest::whenDialogOpens([](QDialog *d) { d->reject(); });
    tarntest::clickButton(&box, QStringLiteral("toolButton"));
    QVERIFY(!tarntest::dialogMissed());
    QCOMPARE(box.getColorName(), QString());
}

QTEST_MAIN(TestColorCombox)
#include "tst_colorcombox.moc"
