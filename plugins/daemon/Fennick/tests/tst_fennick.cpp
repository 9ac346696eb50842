// The QNX client plugin as the host runs it (the plugin file), in a process
// with a widget application: its parameter lines, its window and its clients.
#include "changelog.h"
#include "loglines.h"
#include "loopback.h"
#include "pluginrun.h"
#include "qnxclient.h"
#include "qnxtestserver.h"
#include "signalwaiter.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using tarntest::PluginRun;

namespace {

QString pluginFile()
{
    return PluginRun::pluginFile(QStringLiteral("Fennick"));
}

// Finds the plugin's windows by type and title. Hidden windows are listed too, because
// topLevelWidgets does not look at visibility; the test of the OK button relies on that to tell a
// hidden window from a deleted one.
QList<QDialog *> windows()
{
    QList<QDialog *> out;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(widget);
        if (dialog && dialog->windowTitle() == QLatin1String("Select To Enable Connection"))
            out << dialog;
    }
    return out;
}

// "host:port" of each client the plugin holds for the instance.
QStringList clientsOf(PluginRun &run)
{
    QStringList out;
    // load makes the plugin the parent of its clients, so they can be found as its children. One
    // plugin object serves several instances, hence the filter on the unique id.
    for (QXX::QnxClient *client : run.plugin()->findChildren<QXX::QnxClient *>()) {
        if (client->uniqueId() == run.uniqueId())
            out << QStringLiteral("%1:%2").arg(client->host()).arg(client->port());
    }
    return out;
}

} // namespace

class tst_Fennick : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with parameterLines by the "_data" ending and runs that test once for
    // each row.
    void parameterLines_data();
    void parameterLines();
    void windowHidesAndGoesWithTheInstance();
    void instancesKeepTheirOwnClients();
    void stoppedServerIsToldOnceEachWay();
};

void tst_Fennick::parameterLines_data()
{
    // The lists are compared whole and in order, so a row also fails on a text or client it does
    // not name. "clients" holds the port as the client understood it, which is 0 where the text
    // was no valid port.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("clients");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("window and a server")
        << QStringList{"#PRELOAD GUI", "host1:5050"} << true
        << QStringList{"Fennick Started", "Fennick Client Mode host1:5050"} << QStringList{"host1:5050"}
        << QStringList{};
    // Without "GUI" the directive opens no window, and the lower case shows that the match ignores
    // case.
    QTest::newRow("#preload alone") << QStringList{"#preload"} << false << QStringList{"Fennick Started"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("empty host") << QStringList{":5050"} << false
                                << QStringList{"Fennick Started", "Fennick Daemon Mode 5050"} << QStringList{} << QStringList{};
    QTest::newRow("null host") << QStringList{"null:5050"} << false
                               << QStringList{"Fennick Started", "Fennick Daemon Mode 5050"} << QStringList{} << QStringList{};
    // The colon in "a:b" must not turn the directive into a server line, so neither a client nor a
    // message about one may appear.
    QTest::newRow("#DATABASE") << QStringList{"#DATABASE=a:b"} << false << QStringList{"Fennick Started"}
                               << QStringList{} << QStringList{};
    // A line of none of these forms is no setting of the plugin.
    QTest::newRow("no colon") << QStringList{"host1"} << false << QStringList{"Fennick Started"} << QStringList{}
                              << QStringList{"Qnx: setting line \"host1\" is not one of this plugin's settings"};
    QTest::newRow("two servers, text after the first colon")
        << QStringList{"127.0.0.1:5050", "127.0.0.2:x:1"} << false
        << QStringList{"Fennick Started", "Fennick Client Mode 127.0.0.1:5050", "Fennick Client Mode 127.0.0.2:x:1"}
        << QStringList{"127.0.0.1:5050", "127.0.0.2:0"}
        << QStringList{"Fennick: instance \"Qnx\": server line \"127.0.0.2:x:1\": \"x:1\" is no port number, the "
                       "client does not connect"};
    // 70000 is a number but lies above 65535, the highest TCP port, so it ends as port 0 just like
    // text does.
    QTest::newRow("port out of range") << QStringList{"127.0.0.1:70000"} << false
                                       << QStringList{"Fennick Started", "Fennick Client Mode 127.0.0.1:70000"}
                                       << QStringList{"127.0.0.1:0"}
                                       << QStringList{"Fennick: instance \"Qnx\": server line \"127.0.0.1:70000\": "
                                                      "\"70000\" is no port number, the client does not connect"};
}

void tst_Fennick::parameterLines()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, window);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, clients);
    QFETCH(QStringList, errors);

    // Nothing here runs the event loop, so no client gets to connect (or to
    // look up host1) before the instance ends.
    tarntest::StatusLog status;
    // The status log has to exist before the plugin starts, or "Fennick Started" and the errors
    // from load would be missed.
    PluginRun run("Qnx", pluginFile(), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(windows().size(), window ? 1 : 0);
    if (window)
        QVERIFY(windows().at(0)->isVisible());
    QCOMPARE(status.messages(), messages);
    QCOMPARE(status.errors(), errors);
    QCOMPARE(clientsOf(run), clients);

    // Stopping must undo both halves of the start: the clients go through unload and the window
    // through ReleaseInstance.
    run.stop();
    QVERIFY(run.plugin()->findChildren<QXX::QnxClient *>().isEmpty());
    QVERIFY(windows().isEmpty());
}

void tst_Fennick::windowHidesAndGoesWithTheInstance()
{
    // A directive in lower case with no server line gives a window and no client.
    PluginRun run("QnxWindow", pluginFile(), {"#preload gui"});
    QCOMPARE(windows().size(), 1);
    QDialog *window = windows().at(0);
    QCOMPARE(window->size(), QSize(745, 525));
    auto *view = window->findChild<QTableView *>("DataBaseTableView");
    QVERIFY(view);
    QVERIFY(view->model());
    QCOMPARE(view->model()->rowCount(), 0);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);

    // OK only hides it.
    window->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // The window is out of sight but still found, since the plugin keeps it until the instance is
    // released.
    QVERIFY(!window->isVisible());
    QCOMPARE(windows().size(), 1);
    run.stop();
    QVERIFY(windows().isEmpty());
}

void tst_Fennick::instancesKeepTheirOwnClients()
{
    const QString a = QStringLiteral("127.0.0.1:%1").arg(tarntest::freePort());
    const QString b = QStringLiteral("127.0.0.1:%1").arg(tarntest::freePort());
    PluginRun first("QnxA", pluginFile(), {a});
    PluginRun second("QnxB", pluginFile(), {b});
    QCOMPARE(clientsOf(first), QStringList{a});
    QCOMPARE(clientsOf(second), QStringList{b});
    // Both instances run in the same plugin object, so only their unique ids keep their clients
    // apart.
    QCOMPARE(first.plugin(), second.plugin());
    QCOMPARE(first.plugin()->findChildren<QXX::QnxClient *>().size(), 2);

    // Stopping one instance must remove its own client alone: the shared plugin goes from two
    // clients to one, and the one left is the second instance's.
    first.stop();
    QVERIFY(clientsOf(first).isEmpty());
    QCOMPARE(clientsOf(second), QStringList{b});
    QCOMPARE(second.plugin()->findChildren<QXX::QnxClient *>().size(), 1);
}

// The server stops for more than one attempt and comes back: one text when
// the link is lost and one when the server greets again, naming the instance
// and the server, and the values are fresh after it.
void tst_Fennick::stoppedServerIsToldOnceEachWay()
{
    const QString name = QStringLiteral("QnxTold.Speed");
    // Held by pointer so that the server can be destroyed in the middle of the test and a new one
    // put in its place.
    auto server = std::make_unique<QnxTestServer>();
    server->store.insert(name, ZentVArray{1, 2});
    QVERIFY(server->start());
    // Kept for later, because the second server must listen on the port the client goes on trying.
    const quint16 port = server->serverPort();
    tarntest::StatusLog status;
    const tarntest::OutageWatch told(status, QStringLiteral("Fennick"), QStringLiteral("QnxTold"),
                                     QStringLiteral("the QNX server at 127.0.0.1:%1").arg(port));
    tarntest::ChangeLog speed(name);
    PluginRun run("QnxTold", pluginFile(), {QStringLiteral("127.0.0.1:%1").arg(port)});
    // The values 1 and 2 prove that the link was up, so that stopping the server afterwards is a
    // real loss and not a first failed attempt.
    QVERIFY(speed.waitFor([](const tarntest::Change &c) { return c.values == QVariantList{1, 2}; }));
    QCOMPARE(status.count(tarn::StatusKind::Message, QStringLiteral("QNX link 127.0.0.1:%1 up").arg(port)), 1);

    // Opened only after the link is up, so the " lost: " lines counted below come from the stop.
    tarntest::LogLines log(QStringLiteral("tarn.qnx.client"));
    server.reset();
    QVERIFY2(told.waitForLost(5000), qPrintable(told.describe()));
    // The attempt after 1 s fails as well.
    QVERIFY(tarntest::waitUntil([&] { return log.count(QStringLiteral(" lost: ")) >= 2; }));
    // Two failures are logged by now, yet the operator may have been told of one loss and of no
    // return.
    QVERIFY2(told.lostCount() == 1 && told.backCount() == 0, qPrintable(told.describe()));
    server = std::make_unique<QnxTestServer>();
    server->store.insert(name, ZentVArray{3, 4});
    QVERIFY(server->start(port));
    // 3 and 4 differ from the first server's values, so they can only have come from the new one.
    // The long wait leaves room for the client's growing pause of 1 s, 2 s, 4 s and so on.
    QVERIFY(speed.waitFor([](const tarntest::Change &c) { return c.values == QVariantList{3, 4}; }, 10000));
    QVERIFY2(told.waitForBack(2000), qPrintable(told.describe()));
    QVERIFY2(told.toldOnceEachWay(), qPrintable(told.describe()));
    QVERIFY2(status.errors().at(0).endsWith(QLatin1String(")")), qPrintable(told.describe()));
}

// This main creates a widget application, which the window tests need.
QTEST_MAIN(tst_Fennick)
#include "tst_fennick.moc"
