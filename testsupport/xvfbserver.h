#pragma once
// A private X server for window tests that need a real display (the web
// engine, a program's window on X): Xvfb on a free display number, its
// screens kept as files so that a test can take a picture of exactly what an
// operator would see. Link tarn_testsupport_x.
#include <QImage>
#include <QString>
#include <QTemporaryDir>

namespace tarntest {

class XvfbServer
{
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts Xvfb with the given number of screens of width x height; works
    // before any QApplication exists. False with the reason when it cannot.
    bool start(int screens, int width, int height, QString *why);
    void stop();
    // ":N"
    QString display() const { return m_display; }
    // The picture of one screen as it is now.
    QImage screen(int number = 0) const;

    // The environment a web-engine process needs on this display (the
    // sandbox cannot run as root; this is for tests only).
    static void prepareEnvironment(const QString &display);

private:
    qint64 m_pid = 0;
    QString m_display;
    QTemporaryDir m_frames;
};

} // namespace tarntest
