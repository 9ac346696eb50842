/*
 * Runs Xvfb as a child process and turns its screen files into images. start() builds the command
 * line, forks, and waits on a pipe for the display number; the process id it stores is what stop()
 * later ends and reaps. The temporary folder given to Xvfb links the two halves, as screen() reads
 * the files that the server keeps there. A failed start leaves no child behind, and the destructor
 * calls stop() as well.
 */
#include "xvfbserver.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarntest {

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(int screens, int width, int height, QString *why)
{
    if (!m_frames.isValid()) {
        *why = QStringLiteral("no folder for the screen files");
        return false;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        *why = QStringLiteral("pipe failed");
        return false;
    }
    // Xvfb writes its chosen display number to the descriptor named here. pipe() sets no
    // close-on-exec flag, so the write end stays open in the new program under the same number.
    QList<QByteArray> args{"Xvfb", "-displayfd", QByteArray::number(fds[1]), "-nolisten", "tcp", "-fbdir",
                           QFile::encodeName(m_frames.path())};
    const QByteArray geometry = QByteArray::number(width) + "x" + QByteArray::number(height) + "x24";
    for (int i = 0; i < screens; ++i)
        args << "-screen" << QByteArray::number(i) << geometry;
    std::vector<char *> argv;
    // The pointers lead into the byte arrays of `args`, which must stay unchanged until exec. All
    // of this is built before the fork so that the child has no memory to allocate.
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        *why = QStringLiteral("fork failed");
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Stored before the wait so that stop() can end the child if no number arrives.
    m_pid = pid;
    QByteArray number;
    pollfd p{fds[0], POLLIN, 0};
    // The 15 seconds apply to each wait for a byte. If Xvfb ends early, read() returns 0 and the
    // loop stops; that works only because the parent has closed its own write end.
    while (!number.endsWith('\n') && ::poll(&p, 1, 15000) > 0) {
        char c;
        if (::read(fds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(fds[0]);
    if (!number.endsWith('\n')) {
        *why = QStringLiteral("Xvfb did not start (is the package xvfb installed?)");
        stop();
        return false;
    }
    // Xvfb sends the number with a line end: "7\n" becomes ":7".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

void XvfbServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(static_cast<pid_t>(m_pid), SIGTERM);
    // Waiting for the child keeps it from staying as a zombie; clearing the id makes a second call
    // do nothing.
    int status = 0;
    ::waitpid(static_cast<pid_t>(m_pid), &status, 0);
    m_pid = 0;
}

// The screen files are X window dumps (XWD): a header of big-endian 32-bit
// fields, the window name, a colour table, then the pixels.
QImage XvfbServer::screen(int number) const
{
    QFile file(m_frames.filePath(QStringLiteral("Xvfb_screen%1").arg(number)));
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const QByteArray data = file.readAll();
    // The fields read below lie within these first 100 bytes; the last, number 19, ends at byte
    // 80.
    if (data.size() < 100)
        return QImage();
    auto field = [&data](int i) { return qFromBigEndian<quint32>(data.constData() + 4 * i); };
    const quint32 headerSize = field(0);
    const quint32 width = field(4);
    const quint32 height = field(5);
    const quint32 byteOrder = field(7);
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 colours = field(19);
    // The header size includes the window name, and each colour entry takes 12 bytes: a header of
    // 160 and 256 colours put the pixels at 160 + 3072 = 3232. The sum is 64-bit so that large
    // fields cannot wrap.
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    // Only 32-bit pixels with the least significant byte first are taken, and the rows must fit in
    // the data read. Anything else gives a null image.
    if (bitsPerPixel != 32 || byteOrder != 0 || width == 0 || height == 0
        || pixels + qint64(bytesPerLine) * height > data.size())
        return QImage();
    const QImage view(reinterpret_cast<const uchar *>(data.constData() + pixels), int(width), int(height),
                      int(bytesPerLine), QImage::Format_RGB32);
    // The view only points into `data`, which goes at the return, so the pixels are copied.
    return view.copy();
}

void XvfbServer::prepareEnvironment(const QString &display)
{
    // Qt reads the platform when the application object is created, so this has to run before
    // that.
    qputenv("DISPLAY", display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace tarntest
