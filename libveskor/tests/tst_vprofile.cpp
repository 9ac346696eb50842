/*
 * Renders VProfile widgets into images and checks single pixels. With a parent the shape is
 * repeated in tiles, without one it spans the widget's own rectangle.
 */
#include <QtTest>

#include "dialogdriver.h"
#include "vprofile.h"

class tst_VProfile : public QObject
{
    Q_OBJECT
private slots:
    void sizeHints();
    void pointsInEveryTile();
    void withoutParentUsesOwnRectangle();
};

void tst_VProfile::sizeHints()
{
    VProfile profile;
    QCOMPARE(profile.minimumSizeHint(), QSize(100, 100));
    QCOMPARE(profile.sizeHint(), QSize(400, 200));
    QCOMPARE(profile.backgroundRole(), QPalette::Base);
    QVERIFY(profile.autoFillBackground());
}

void tst_VProfile::pointsInEveryTile()
{
    QWidget parent;
    parent.resize(300, 200);
    auto *profile = new VProfile(&parent);
    // At 250 x 150 the last tiles are cut off, yet must still be drawn.
    profile->setGeometry(0, 0, 250, 150);
    profile->setShape(VProfile::Points);
    profile->setPen(QPen(Qt::blue));
    const QImage image = profile->grab().toImage();
    tarntest::grab(profile, "vprofile-points");

    // One tile per 100 x 100 pixels that starts inside the widget: x 0, 100,
    // 200 and y 0, 100. The point (20, 10) of each tile lies inside.
    for (int x : {0, 100, 200}) {
        for (int y : {0, 100})
            QCOMPARE(image.pixelColor(x + 20, y + 10), QColor(Qt::blue));
    }
    // One pixel lies on a point and the next one, five pixels to the right, shows background, so
    // the points are not joined.
    QCOMPARE(image.pixelColor(10, 80), QColor(Qt::blue));
    QCOMPARE(image.pixel(15, 80), profile->palette().base().color().rgb());

    // The frame in the palette's dark colour.
    const QRgb dark = profile->palette().dark().color().rgb();
    // The last pixel of a 250 x 150 widget is (249, 149), so the frame runs along its outermost
    // pixels.
    QCOMPARE(image.pixel(0, 0), dark);
    QCOMPARE(image.pixel(249, 149), dark);
    QCOMPARE(image.pixel(125, 149), dark);
    QCOMPARE(image.pixel(249, 75), dark);
}

void tst_VProfile::withoutParentUsesOwnRectangle()
{
    VProfile profile;
    profile.resize(250, 150);
    profile.setShape(VProfile::Line);
    const QImage image = profile.grab().toImage();
    tarntest::grab(&profile, "vprofile-line");

    // The line of the first tile runs from (0, 149) to (249, 0).
    bool onLine = false;
    // At x = 125 the line is at about 149 - 125 * 149 / 249 = 74. A few rows around it are
    // searched, so that rounding does not matter.
    for (int y = 72; y <= 77; ++y)
        onLine |= image.pixelColor(125, y) == QColor(Qt::black);
    QVERIFY(onLine);
}

QTEST_MAIN(tst_VProfile)
#include "tst_vprofile.moc"
