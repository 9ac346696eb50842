// The one status call and the window check, in a process without a widget
// application (the service mode's case).
#include <QThread>
#include <QtTest>

#include "recordingsubscription.h"
#include "statusreport.h"
#include "windowsupport.h"

Q_LOGGING_CATEGORY(lcProbe, "tarn.test.probe")

namespace {
struct Logged
{
    QtMsgType type;
    QString category;
    QString text;
};
// Filled by capture() in whichever thread logs, without a lock. A test may therefore read it only
// after its writer thread has finished.
QList<Logged> g_logged;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    g_logged.append({type, QString::fromLatin1(context.category), text});
    // Passing the message on keeps the normal test output, including the lines QtTest prints
    // itself.
    g_previous(type, context, text);
}
} // namespace

class tst_StatusReport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { g_previous = qInstallMessageHandler(capture); }
    void cleanupTestCase() { qInstallMessageHandler(g_previous); }
    // Runs before each data row too, so a count of one entry refers to that row alone.
    void init() { g_logged.clear(); }
    void writesPublicationAndLog_data();
    void writesPublicationAndLog();
    void fromAnotherThread();
    void noWindowInServiceMode();
};

// The enum values travel as int and are cast back in the test. Alarm and Error share the warning
// level, so the publication name is what tells them apart.
void tst_StatusReport::writesPublicationAndLog_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("publication");
    QTest::addColumn<int>("logType");
    QTest::newRow("alarm") << int(tarn::StatusKind::Alarm) << "Alarms" << int(QtWarningMsg);
    QTest::newRow("error") << int(tarn::StatusKind::Error) << "Errors" << int(QtWarningMsg);
    QTest::newRow("message") << int(tarn::StatusKind::Message) << "Messages" << int(QtInfoMsg);
}

void tst_StatusReport::writesPublicationAndLog()
{
    QFETCH(int, kind);
    QFETCH(QString, publication);
    QFETCH(int, logType);
    const auto statusKind = tarn::StatusKind(kind);
    QCOMPARE(tarn::statusPublicationName(statusKind), publication);

    RecordingSubscription status(publication);
    // Older texts stay behind index 0 untouched.
    status.Update(ZentVArray{QStringLiteral("old0"), QStringLiteral("old1")}, 0, QVariant(QStringLiteral("init")));
    // Throws away the notification of the set-up write, so the next take() shows only what
    // reportStatus caused.
    status.take();
    const QString text = QStringLiteral("Probe %1 text").arg(publication);
    tarn::reportStatus(statusKind, text, lcProbe());

    QCOMPARE(status.take(), (QVector<Notification>{{false, 0, 1, QVariant(QStringLiteral("local"))}}));
    // Only index 0 is replaced; "old1" behind it has to survive.
    QCOMPARE(status.RequestAllValues(0), (ZentVArray{text, QStringLiteral("old1")}));
    QCOMPARE(g_logged.size(), 1);
    QCOMPARE(int(g_logged.at(0).type), logType);
    QCOMPARE(g_logged.at(0).category, QStringLiteral("tarn.test.probe"));
    QVERIFY2(g_logged.at(0).text.contains(text), qPrintable(g_logged.at(0).text));

    // Without a category of its own the text is logged under "tarn.status".
    tarn::reportStatus(statusKind, QStringLiteral("plain"));
    QCOMPARE(status.getSnglValue(0), QVariant(QStringLiteral("plain")));
    // Two entries are logged by now, so the last one belongs to the second call.
    QCOMPARE(g_logged.last().category, QStringLiteral("tarn.status"));
}

void tst_StatusReport::fromAnotherThread()
{
    // As any write: subscribers hear it in the writer's thread.
    RecordingSubscription errors(QStringLiteral("Errors"));
    QThread *heardIn = nullptr;
    // The direct connection runs the lambda in the thread that emits. A queued one would wait for
    // the event loop of the main thread, which is blocked in wait(), and heardIn would still be
    // null.
    connect(&errors, &Subscription::SignalEventOccured, this,
            [&heardIn](qint16, qint16, QVariant) { heardIn = QThread::currentThread(); }, Qt::DirectConnection);
    QThread *writer = QThread::create([] { tarn::reportError(QStringLiteral("from a worker"), lcProbe()); });
    writer->start();
    // Besides ending the worker, the wait makes it safe to read heardIn here.
    QVERIFY(writer->wait(5000));
    QCOMPARE(heardIn, writer);
    delete writer;
    QCOMPARE(errors.getSnglValue(0), QVariant(QStringLiteral("from a worker")));
    QCOMPARE(errors.take().size(), 1);
}

void tst_StatusReport::noWindowInServiceMode()
{
    QVERIFY(!tarn::canShowWindows());
    RecordingSubscription errors(QStringLiteral("Errors"));
    // The refusal is also reported once under "Errors", with the given name in front of the text.
    QVERIFY(!tarn::windowAllowed(QStringLiteral("Probe")));
    QCOMPARE(errors.getSnglValue(0), QVariant(QStringLiteral("Probe: no window in service mode, running without it")));
    QCOMPARE(errors.take().size(), 1);
}

// noWindowInServiceMode depends on this macro: it creates a QCoreApplication, while QTEST_MAIN
// could bring up a GUI or widget application.
QTEST_GUILESS_MAIN(tst_StatusReport)
#include "tst_statusreport.moc"
