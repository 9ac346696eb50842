// The viewer's window on a private X server, as an operator sees it: drawn
// at its size with a name's values shown; the picture is kept under the
// screenshots folder (TARN_SCREENSHOTS or <build>/screenshots).
#include "pluginrun.h"
#include "publicationregistration.h"
#include "signalwaiter.h"
#include "subscription.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QListWidget>
#include <QTableView>
#include <QtTest>

#include <cstdio>

class tst_ViewerScreen : public QObject
{
    Q_OBJECT
public:
    explicit tst_ViewerScreen(tarntest::XvfbServer *x) : m_x(x) {}
private slots:
    void windowOnX();

private:
    // The server is a local of main and outlives the test object; the class only borrows it to
    // read the screen back.
    tarntest::XvfbServer *m_x;
};

void tst_ViewerScreen::windowOnX()
{
    Subscription level(QStringLiteral("Line1.Level"));
    // Four values go out before the plugin starts, so the table has to show four rows once the
    // name is clicked.
    level.Update(ZentVArray{12.5, 13.0, 12.75, 14.25}, 0, QVariant("local"));
    tarntest::PluginRun run("Line1", tarntest::PluginRun::pluginFile("viewer"), {});
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QDialog *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->windowTitle() == QLatin1String("Rudazozi Rurera"))
            window = qobject_cast<QDialog *>(w);
    }
    QVERIFY(window);
    // The screen is later cropped from (0, 0), so the window has to sit in that corner.
    window->move(0, 0);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(window->size(), QSize(847, 636));

    auto *list = window->findChild<QListWidget *>("listWidgetPublications");
    const auto found = list->findItems("Line1.Level", Qt::MatchExactly);
    QCOMPARE(found.size(), 1);
    list->setCurrentItem(found.at(0));
    // Selecting an item by code does not emit itemClicked, which is what the dialog listens to, so
    // it is raised by hand.
    emit list->itemClicked(found.at(0));
    // Descriptor 7 is an invented peer: the remote tree gets an entry without a second process.
    emit GetCloudInstance()->SignalNewRemotePublication(7, QStringLiteral("Press2.Speed"));
    QCOMPARE(window->findChild<QTableView *>("tableViewValues")->model()->rowCount(), 4);

    // What the X server shows, once the window has drawn what it holds: the
    // value table is not blank.
    tarntest::settle(500);
    const QRect table = window->findChild<QTableView *>("tableViewValues")->geometry();
    QImage shot;
    QVERIFY(tarntest::waitUntil(
        [&] {
            // Grabbed anew on each try, since drawing may lag behind; the last grab is the one
            // saved.
            shot = m_x->screen(0).copy(QRect(QPoint(0, 0), window->frameGeometry().size()));
            const QImage cells = shot.copy(table);
            for (int y = 0; y < cells.height(); y += 2) {
                for (int x = 0; x < cells.width(); x += 2) {
                    // The reference pixel lies near the bottom middle of the table. One sampled
                    // pixel that differs is enough, while a table of a single colour keeps the
                    // wait going until it times out.
                    if (cells.pixel(x, y) != cells.pixel(cells.width() / 2, cells.height() - 4))
                        return true;
                }
            }
            return false;
        },
        10000));
    QString dir = qEnvironmentVariable("TARN_SCREENSHOTS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots");
    QDir().mkpath(dir);
    QVERIFY(shot.save(QDir(dir).absoluteFilePath(QStringLiteral("viewer-window.png"))));
}

int main(int argc, char **argv)
{
    // Declared before the application, so the server is up when QApplication connects to it and
    // goes only after the application has gone.
    tarntest::XvfbServer x;
    QString why;
    if (!x.start(1, 1024, 768, &why)) {
        std::fprintf(stderr, "tst_viewerscreen: %s\n", qPrintable(why));
        return 1;
    }
    tarntest::XvfbServer::prepareEnvironment(x.display());
    QApplication app(argc, argv);
    tst_ViewerScreen test(&x);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_viewerscreen.moc"
