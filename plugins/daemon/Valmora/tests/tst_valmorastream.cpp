// The valve command link on its own, against the valve-controller simulator:
// the bytes of every command, how replies are read (and how long a reply
// wait may take), the log file, and connecting again.
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

#include "definitions.h"
#include "signalwaiter.h"
#include "tempdir.h"
#include "valmorastream.h"
#include "valvesimulator.h"

using namespace tarntest;
using Fault = ScriptedPeer::Fault;

namespace {
bool waitConnected(ValmoraStream &link)
{
    return waitUntil([&] { return link.state() == QAbstractSocket::ConnectedState; });
}

QVector<QByteArray> bytesOf(const QVector<ScriptedPeer::Request> &requests)
{
    QVector<QByteArray> bytes;
    for (const ScriptedPeer::Request &r : requests)
        bytes << r.bytes;
    return bytes;
}

QString portText(const ValveSimulator &controller)
{
    return QString::number(controller.port());
}
} // namespace

class tst_ValmoraStream : public QObject
{
    Q_OBJECT
private slots:
    void commandsByteForByte();
    void positionReplies_data();
    void positionReplies();
    void lateReplyIsNotTakenForTheNextValve();
    void logFile();
    void droppedLinkReconnectsAtOnce();
    void refusedConnectionRetriedEvery5000ms();
};

void tst_ValmoraStream::commandsByteForByte()
{
    ValveSimulator controller;
    controller.addValve("D05", 12.3);
    QVERIFY(controller.start());
    ValmoraStream link(QStringLiteral("127.0.0.1"), portText(controller), 0);
    QVERIFY(waitConnected(link));
    QSignalSpy answerErrors(&link, &ValmoraStream::signalAnswerError);

    // acknowledging: the operation waits for "D05:ACK" (false for none)
    struct Row
    {
        const char *name;
        std::function<bool(bool async)> run;
        QByteArray bytes;
        bool acknowledging;
    };
    const QString a = QStringLiteral("D05");
    const QVector<Row> rows = {
        {"set point 33.3", [&](bool async) { link.setPosition(a, 33.3f, async); return true; },
         "[D05:SET POINT:333]\r", true},
        {"set point 12.34", [&](bool async) { link.setPosition(a, 12.34f, async); return true; },
         "[D05:SET POINT:123]\r", true},
        {"set point 5", [&](bool async) { link.setPosition(a, 5.0f, async); return true; },
         "[D05:SET POINT:50]\r", true},
        {"edge", [&](bool async) { return link.setEdgeCalibration(a, async); }, "[D05:EDGE]\r", true},
        {"automatic edge", [&](bool async) { return link.setEdgeAutoCalibration(a, async); }, "[D05:SetADC500]\r", true},
        {"setup on", [&](bool async) { return link.setSetupMode(a, true, async); }, "[D05:SETUP:ON]\r", true},
        {"setup off", [&](bool async) { return link.setSetupMode(a, false, async); }, "[D05:SETUP:OFF]\r", true},
        {"address 7", [&](bool) { link.setAddress(a, 7); return true; }, "[D05:ADDRESS:7]\r", false},
        {"status", [&](bool async) { return link.getPosition(a, async) >= 0.0f; }, "[D05:STATUS]\r", false},
        {"carriage return given", [&](bool) { return !link.SendReceive("[D05:STATUS]\r", true).isEmpty(); },
         "[D05:STATUS]\r", false},
    };

    // Answered: each command once, as written, acknowledged.
    for (const Row &row : rows) {
        controller.peer().clearRequests();
        QVERIFY2(row.run(false), row.name);
        QVERIFY2(controller.peer().waitForRequests("", 1), row.name);
        QCOMPARE(bytesOf(controller.peer().requests()), QVector<QByteArray>{row.bytes});
    }
    QCOMPARE(answerErrors.count(), 0);

    // Not acknowledged: false and a no-answer report naming the valve.
    controller.setAcking("D05", false);
    for (const Row &row : rows) {
        if (!row.acknowledging)
            continue;
        answerErrors.clear();
        const bool result = row.run(false);
        if (QByteArray(row.name).startsWith("set point"))
            QVERIFY(result); // reports through the signal only
        else
            QVERIFY2(!result, row.name);
        QCOMPARE(answerErrors.count(), 1);
        QCOMPARE(answerErrors.first().first().toString(), a);
    }

    // Asynchronous: the same bytes, sent without waiting, nothing reported.
    controller.setMuted("D05", true);
    answerErrors.clear();
    // A waiting exchange would take the whole reply budget (210 ms) here: one
    // of three sends must return well before that (a busy machine may delay
    // one).
    for (const Row &row : rows) {
        if (!row.acknowledging && QByteArray(row.name) != "status")
            continue;
        controller.peer().clearRequests();
        qint64 took = 0;
        int tries = 0;
        do {
            QElapsedTimer clock;
            clock.start();
            row.run(true);
            took = clock.elapsed();
            ++tries;
        } while (took >= 150 && tries < 3);
        QVERIFY2(took < 150, qPrintable(QStringLiteral("%1: %2 ms").arg(row.name).arg(took)));
        QVERIFY2(controller.peer().waitForRequests("", tries), row.name);
        QCOMPARE(bytesOf(controller.peer().requests()), QVector<QByteArray>(tries, row.bytes));
    }
    QCOMPARE(link.getPosition(a, true), 0.0f);
    QCOMPARE(answerErrors.count(), 0);
}

void tst_ValmoraStream::positionReplies_data()
{
    QTest::addColumn<QByteArray>("reply");  // to "[D05:STATUS]"; empty: none
    QTest::addColumn<int>("fault");         // a ScriptedPeer::Fault, -1 for none
    QTest::addColumn<float>("position");

    const int none = -1;
    QTest::newRow("position, line feed") << QByteArray("[D05:POSITION:0123]\n") << none << 12.3f;
    QTest::newRow("not a number") << QByteArray("[D05:POSITION:abc]\n") << none << -1.0f;
    QTest::newRow("acknowledgement") << QByteArray("[D05:ACK]\n") << none << 0.0f;
    QTest::newRow("negative") << QByteArray("[D05:POSITION:-025]\n") << none << -2.5f;
    QTest::newRow("another valve's answer") << QByteArray("[D06:POSITION:0456]\n") << none << -1.0f;
    QTest::newRow("in two pieces") << QByteArray("[D05:POSITION:0123]\n") << int(Fault::Split) << 12.3f;
    QTest::newRow("silence") << QByteArray() << none << -1.0f;
    QTest::newRow("endless trickle") << QByteArray("[D05:POSITION:0123]\n") << int(Fault::Trickle) << -1.0f;
}

void tst_ValmoraStream::positionReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, fault);
    QFETCH(float, position);

    ValveSimulator controller;
    controller.addValve("D05", 0.0);
    if (reply.isEmpty())
        controller.setMuted("D05", true);
    else
        controller.setReport("D05", reply);
    controller.peer().setSplitGap(60);
    controller.peer().setTrickle("0", 5);
    if (fault >= 0)
        controller.peer().setFault(Fault(fault), "[D05:STATUS]");
    QVERIFY(controller.start());
    ValmoraStream link(QStringLiteral("127.0.0.1"), portText(controller), 0);
    QVERIFY(waitConnected(link));

    // Every exchange ends within the reply budget (210 ms), whatever comes;
    // unbounded, the endless trickle would hold it for as long as it lasts
    // (1024 bytes 5 ms apart, 5 s). A loaded machine may wake the waiting
    // thread late: one of three exchanges must keep a limit with room above
    // the budget, and each gives the same result.
    const int heldAtMost = 3 * ValmoraStream::ReplyBudgetMs;
    qint64 took = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        const float got = link.getPosition(QStringLiteral("D05"), false);
        took = clock.elapsed();
        QCOMPARE(got, position);
        if (took < heldAtMost)
            break;
    }
    QVERIFY2(took < heldAtMost, qPrintable(QString::number(took)));
    if (fault == int(Fault::Split))
        QVERIFY2(took >= 50, qPrintable(QString::number(took))); // it did wait for the second piece
}

void tst_ValmoraStream::lateReplyIsNotTakenForTheNextValve()
{
    ValveSimulator controller;
    controller.addValve("D05", 12.3);
    controller.addValve("D06", 45.6);
    controller.peer().setLateMs(300);
    controller.peer().setFault(Fault::Late, "[D05:", 1);
    QVERIFY(controller.start());
    ValmoraStream link(QStringLiteral("127.0.0.1"), portText(controller), 0);
    QVERIFY(waitConnected(link));

    QCOMPARE(link.getPosition(QStringLiteral("D05"), false), -1.0f);
    // D05's answer comes after its exchange has given up.
    QVERIFY(waitUntil([&] { return link.bytesAvailable() > 0; }, 2000));
    QCOMPARE(link.getPosition(QStringLiteral("D06"), false), 45.6f);
    QCOMPARE(link.getPosition(QStringLiteral("D05"), false), 12.3f);
}

void tst_ValmoraStream::logFile()
{
    TempDir dir;
    QVERIFY(Definitions::SetSettingPathName(dir.path()));
    ValveSimulator logged;
    logged.addValve("D05", 12.3);
    QVERIFY(logged.start());
    ValveSimulator quiet;
    quiet.addValve("D05", 12.3);
    QVERIFY(quiet.start());
    QVERIFY(logged.port() != quiet.port());

    ValmoraStream withLog(QStringLiteral("127.0.0.1"), portText(logged), 1);
    ValmoraStream withoutLog(QStringLiteral("127.0.0.1"), portText(quiet), 0);
    QVERIFY(waitConnected(withLog));
    QVERIFY(waitConnected(withoutLog));
    for (ValmoraStream *link : {&withLog, &withoutLog}) {
        QCOMPARE(link->getPosition(QStringLiteral("D05"), false), 12.3f);
        QCOMPARE(link->getPosition(QStringLiteral("D09"), false), -1.0f); // no answer
        link->setAddress(QStringLiteral("D05"), 7);          // not awaited: not logged
        link->setSetupMode(QStringLiteral("D05"), true, true); // nor this
    }
    QVERIFY(logged.peer().waitForRequests("[D05:SETUP:ON]"));

    QCOMPARE(ValmoraStream::logFilePath(logged.port()), dir.filePath(QStringLiteral("Valmora_%1.log").arg(logged.port())));
    QVERIFY(!QFile::exists(ValmoraStream::logFilePath(quiet.port())));
    QFile file(ValmoraStream::logFilePath(logged.port()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");
    const QRegularExpression expected(QStringLiteral("^%1 send: \\[D05:STATUS\\] rtn: \\[D05:POSITION:0123\\]\n\n"
                                                     "%1 send: \\[D09:STATUS\\] rtn: \n$")
                                          .arg(stamp));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
}

void tst_ValmoraStream::droppedLinkReconnectsAtOnce()
{
    ValveSimulator controller;
    controller.addValve("D05", 12.3);
    QVERIFY(controller.start());
    ValmoraStream link(QStringLiteral("127.0.0.1"), portText(controller), 0);
    QSignalSpy up(&link, &ValmoraStream::signalDEConnected);
    QVERIFY(waitForCount(up, 1));
    QVERIFY(controller.peer().waitForConnections(1));

    QElapsedTimer clock;
    clock.start();
    controller.peer().dropLinks();
    QVERIFY(waitForCount(up, 2, 3000));
    // At once, not after the 5 s retry wait; room left for a loaded machine.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    // The link may be up before the controller has counted the new connection.
    QVERIFY(controller.peer().waitForConnections(2));
    QCOMPARE(controller.peer().connectionCount(), 2);
    QCOMPARE(link.getPosition(QStringLiteral("D05"), false), 12.3f);
}

void tst_ValmoraStream::refusedConnectionRetriedEvery5000ms()
{
    ValveSimulator controller;
    QVERIFY(controller.start());
    controller.peer().setRefusing(true);

    QElapsedTimer clock;
    clock.start();
    ValmoraStream link(QStringLiteral("127.0.0.1"), portText(controller), 0);
    QVector<qint64> attempts;
    connect(&link, &ValmoraStream::signalDEConnecting, this, [&] { attempts << clock.elapsed(); });
    QVERIFY(waitUntil([&] { return attempts.size() >= 2; }, 12000));
    // The first at once, not after a retry wait.
    QVERIFY2(attempts.at(0) < 2500, qPrintable(QString::number(attempts.at(0))));
    const qint64 gap = attempts.at(1) - attempts.at(0);
    // Never sooner than 5 s, and not a retry missed (10 s); a loaded machine
    // may wake the timer late.
    QVERIFY2(gap > 4700 && gap < 9500, qPrintable(QString::number(gap)));
    // The attempt is refused.
    QVERIFY(waitUntil([&] { return link.state() == QAbstractSocket::UnconnectedState; }));
    QCOMPARE(controller.peer().connectionCount(), 0);
}

QTEST_GUILESS_MAIN(tst_ValmoraStream)
#include "tst_valmorastream.moc"
