// The QNX client plugin as the host runs it (the plugin file), in a process
// with a widget application: its parameter lines, its window and its clients.
#include "changelog.h"
#include "loopback.h"
#include "pluginrun.h"
#include "qnxclient.h"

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
    void parameterLines_data();
    void parameterLines();
    void windowHidesAndGoesWithTheInstance();
    void instancesKeepTheirOwnClients();
};

void tst_Fennick::parameterLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("window");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("clients");
    QTest::addColumn<QStringList>("errors");

    QTest::newRow("window and a server")
        << QStringList{"#PRELOAD GUI", "host1:5050"} << true
        << QStringList{"Fennick Started", "Fennick Client Mode host1:5050"} << QStringList{"host1:5050"}
        << QStringList{};
    QTest::newRow("#preload alone") << QStringList{"#preload"} << false << QStringList{"Fennick Started"}
                                    << QStringList{} << QStringList{};
    QTest::newRow("empty host") << QStringList{":5050"} << false
                                << QStringList{"Fennick Started", "Fennick Daemon Mode 5050"} << QStringList{} << QStringList{};
    QTest::newRow("null host") << QStringList{"null:5050"} << false
                               << QStringList{"Fennick Started", "Fennick Daemon Mode 5050"} << QStringList{} << QStringList{};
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
    PluginRun run("Qnx", pluginFile(), lines);
    QVERIFY2(run.isStarted(), qPrintable(run.errorString()));
    QCOMPARE(windows().size(), window ? 1 : 0);
    if (window)
        QVERIFY(windows().at(0)->isVisible());
    QCOMPARE(status.messages(), messages);
    QCOMPARE(status.errors(), errors);
    QCOMPARE(clientsOf(run), clients);

    run.stop();
    QVERIFY(run.plugin()->findChildren<QXX::QnxClient *>().isEmpty());
    QVERIFY(windows().isEmpty());
}

void tst_Fennick::windowHidesAndGoesWithTheInstance()
{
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
    QCOMPARE(first.plugin(), second.plugin());
    QCOMPARE(first.plugin()->findChildren<QXX::QnxClient *>().size(), 2);

    first.stop();
    QVERIFY(clientsOf(first).isEmpty());
    QCOMPARE(clientsOf(second), QStringList{b});
    QCOMPARE(second.plugin()->findChildren<QXX::QnxClient *>().size(), 1);
}

QTEST_MAIN(tst_Fennick)
#include "tst_fennick.moc"
