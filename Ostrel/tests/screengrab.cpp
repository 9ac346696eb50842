// Saves a picture of the whole screen of the display it runs on, once the
// screen shows more than a plain background (or the time is up).
// Usage: tarn_screengrab <file.png> [timeout ms]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <QElapsedTimer>

#include <cstdio>

namespace {
int colours(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tarn_screengrab <file.png> [timeout ms]\n");
        return 2;
    }
    const int timeout = args.size() > 2 ? args.at(2).toInt() : 20000;
    QElapsedTimer clock;
    clock.start();
    QImage image;
    do {
        QGuiApplication::processEvents();
        image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (colours(image) > 8)
            break;
        QThread::msleep(200);
    } while (clock.elapsed() < timeout);
    // A moment more, so that the window has painted all of itself.
    QThread::msleep(500);
    image = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (!image.save(args.at(1)))
        return 3;
    std::printf("%d colours\n", colours(image));
    return colours(image) > 8 ? 0 : 1;
}
