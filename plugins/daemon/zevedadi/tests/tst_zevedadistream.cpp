// The module link on its own: how commands go out and how long a reply wait
// may hold the thread, whatever the module sends.
#include <QElapsedTimer>
#include <QtTest>

#include "scriptedpeer.h"
#include "signalwaiter.h"
#include "zevedadistream.h"

using namespace tarntest;
using Fault = ScriptedPeer::Fault;

Q_DECLARE_METATYPE(ScriptedPeer::Fault)

namespace {
// A 527 has no input poll: the link stays quiet between the test's commands.
bool startQuietModule(ScriptedPeer &peer)
{
    peer.setLineMode("\r");
    peer.setReply("$01M", "!01ZA-527\r");
    peer.setReply("@01", ">0F3C\r");
    return peer.start();
}
} // namespace

class tst_ZevedAdiStream : public QObject
{
    Q_OBJECT
private slots:
    void commandsEndInOneCarriageReturn();
    void replyWaitsAreBounded_data();
    void replyWaitsAreBounded();
};

void tst_ZevedAdiStream::commandsEndInOneCarriageReturn()
{
    ScriptedPeer peer;
    QVERIFY(startQuietModule(peer));
    ZevedAdiStream link(QStringLiteral("127.0.0.1"), QString::number(peer.port()), QStringLiteral("01"));
    QVERIFY(waitUntil([&] { return link.boardType() == ZevedAdiStream::TYPE_527; }));

    QCOMPARE(link.SendReceive(QStringLiteral("@01"), true), QStringLiteral(">0F3C"));
    QVERIFY(link.lastReplyComplete());
    QCOMPARE(link.SendReceive(QStringLiteral("@01\r"), true), QStringLiteral(">0F3C"));
    QVERIFY(peer.waitForRequests("@01", 2));
    QTest::qWait(50); // a stray carriage return would come as an empty request
    QVector<QByteArray> sent;
    for (const ScriptedPeer::Request &r : peer.requests())
        sent << r.bytes;
    QCOMPARE(sent, (QVector<QByteArray>{"$01M\r", "@01\r", "@01\r"}));
}

void tst_ZevedAdiStream::replyWaitsAreBounded_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("longest"); // the most characters the reply may hold
    QTest::newRow("silent") << Fault::Silent << QByteArray() << 0;
    QTest::newRow("trickle without end") << Fault::Trickle << QByteArray() << ZevedAdiStream::ReplyBoundBytes;
    QTest::newRow("flood without end") << Fault::Garbage << QByteArray(1000, 'x') << ZevedAdiStream::ReplyBoundBytes;
}

void tst_ZevedAdiStream::replyWaitsAreBounded()
{
    QFETCH(Fault, fault);
    QFETCH(QByteArray, garbage);
    QFETCH(int, longest);

    ScriptedPeer peer;
    QVERIFY(startQuietModule(peer));
    ZevedAdiStream link(QStringLiteral("127.0.0.1"), QString::number(peer.port()), QStringLiteral("01"));
    QVERIFY(waitUntil([&] { return link.boardType() == ZevedAdiStream::TYPE_527; }));
    if (!garbage.isEmpty())
        peer.setGarbage(garbage);
    peer.setTrickle("0", 5);
    peer.setFault(fault, "@01");

    for (int round = 0; round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString reply = link.SendReceive(QStringLiteral("@01"), true);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < ZevedAdiStream::ReplyBoundMs + 150, qPrintable(QString::number(took)));
        QVERIFY(reply.size() <= longest);
        QVERIFY(!link.lastReplyComplete());
    }
    // What came late is not taken for the next reply.
    peer.clearFaults();
    // The peer may still flush a trickled byte after its trickle stopped; let
    // it land (unread) before the next command, which must drop it.
    for (int i = 0; i < 40 && link.waitForReadyRead(50); ++i) {
    }
    QCOMPARE(link.SendReceive(QStringLiteral("@01"), true), QStringLiteral(">0F3C"));
}

QTEST_GUILESS_MAIN(tst_ZevedAdiStream)
#include "tst_zevedadistream.moc"
