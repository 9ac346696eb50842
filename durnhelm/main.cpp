#include "browserruntime.h"
#include "commandline.h"
#include "definitions.h"
#include "mainwindow.h"

#include <QApplication>
#include <QScreen>
#include <QUrl>
#include <QWindow>

#include <cstdio>

namespace {
// Puts the window on the screen: by geometry on one large desktop, and by
// the screen itself where each screen is a display of its own.
void placeOnScreen(MainWindow *window, QScreen *screen)
{
    window->winId();
    if (window->windowHandle())
        window->windowHandle()->setScreen(screen);
    window->setGeometry(screen->geometry());
}

void showWindow(MainWindow *window, bool fullScreen)
{
    // Without a window manager nothing maximises a window: it is given the
    // free area of its screen first (a window manager then maximises it as
    // usual).
    if (QScreen *screen = window->screen())
        window->setGeometry(screen->availableGeometry());
    if (fullScreen)
        window->showFullScreen();
    else
        window->showMaximized();
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
    QApplication app(argc, argv);
    Q_INIT_RESOURCE(browser);
    Definitions::SetConfigProjectName(QStringLiteral("durnhelm"));

    const CommandLine line = CommandLine::parse(app.arguments().mid(1));
    // A settings folder given but unusable ends the program here: it never
    // takes the default folder's settings instead.
    if (line.settingsDirGiven) {
        const QString refused = Definitions::UseSettingFolder(line.settingsDir, true);
        if (!refused.isEmpty()) {
            std::fprintf(stderr, "durnhelm: %s\n", refused.toLocal8Bit().constData());
            return 1;
        }
    }
    const QString debugging = line.remoteDebugging();
    if (!debugging.isEmpty())
        qputenv("QTWEBENGINE_REMOTE_DEBUGGING", debugging.toLatin1());
    else if (line.protection)
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");

    const QList<QScreen *> screens = QGuiApplication::screens();
    const QUrl start = QUrl::fromUserInput(line.startOrDefault());

    // The process's trend store and peer links, for every window, until the
    // event loop has ended and the windows are gone.
    const std::shared_ptr<BrowserRuntime> runtime = BrowserRuntime::shared();

    MainWindow first(runtime, start, line.protection, nullptr);
    if (screens.size() > 1)
        placeOnScreen(&first, screens.at(0));
    showWindow(&first, line.fullScreen);
    if (screens.size() <= 1)
        return app.exec();

    MainWindow second(runtime, start, line.protection, nullptr);
    placeOnScreen(&second, screens.at(1));
    showWindow(&second, line.fullScreen);
    return app.exec();
}
