/*
 * Saves a single-coloured picture to a temporary file and checks that an action built from that
 * path carries it as its icon.
 */
#include <QIcon>
#include <QImage>
#include <QtTest>

#include "tempdir.h"
#include "vactionitem.h"

class tst_VActionItem : public QObject
{
    Q_OBJECT
private slots:
    void iconComesFromFile();
};

void tst_VActionItem::iconComesFromFile()
{
    tarntest::TempDir dir;
    QImage picture(16, 16, QImage::Format_ARGB32);
    picture.fill(QColor(200, 40, 10));
    const QString path = dir.filePath("start.png");
    QVERIFY(picture.save(path));

    QObject owner;
    // The owner deletes the action at the end of the scope, so there is no delete here.
    auto *action = new VActionItem(path, &owner);
    QCOMPARE(action->parent(), &owner);
    QVERIFY(!action->icon().isNull());
    QCOMPARE(action->icon().availableSizes(QIcon::Normal, QIcon::Off), QList<QSize>{QSize(16, 16)});
    // The picture has one colour throughout, so a single pixel is enough.
    QCOMPARE(action->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(200, 40, 10));
    // Text and tool tip are the caller's.
    QCOMPARE(action->text(), QString());
}

QTEST_MAIN(tst_VActionItem)
#include "tst_vactionitem.moc"
