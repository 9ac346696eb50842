// The module link on its own: how commands go out, how long a reply wait
// may hold the thread whatever the module sends, and which replies are taken.
#include <QElapsedTimer>
#include <QtTest>

#include "scriptedpeer.h"
#include "signalwaiter.h"
#include "zevedadireply.h"
#include "zevedadistream.h"

using namespace tarntest;
using Fault = ScriptedPeer::Fault;

// Fault travels through a QTest data column: addColumn and QFETCH keep the value in a QVariant,
// which needs the type declared to the meta-type system.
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

// The first two tests run a live ZevedAdiStream against a ScriptedPeer on the loopback address, so
// they depend on timing and on what the peer recorded. The other three hand reply texts straight
// to the ZevedAdiReply functions and need no peer. Where a slot has a twin ending in _data, QTest
// calls the twin first and then runs the slot once per row, with fresh locals each time.
class tst_ZevedAdiStream : public QObject
{
    Q_OBJECT
private slots:
    void commandsEndInOneCarriageReturn();
    void replyWaitsAreBounded_data();
    void replyWaitsAreBounded();
    void digitalReplies_data();
    void digitalReplies();
    void analogReplies_data();
    void analogReplies();
    void readBackReplies_data();
    void readBackReplies();
};

void tst_ZevedAdiStream::commandsEndInOneCarriageReturn()
{
    ScriptedPeer peer;
    QVERIFY(startQuietModule(peer));
    ZevedAdiStream link(QStringLiteral("127.0.0.1"), QString::number(peer.port()), QStringLiteral("01"));
    // Detection must be over first: its "$01M" is the first request the peer records, and the list
    // compared at the end counts on it standing before the test's own commands.
    QVERIFY(waitUntil([&] { return link.boardType() == ZevedAdiStream::TYPE_527; }));

    QCOMPARE(link.SendReceive(QStringLiteral("@01"), true), QStringLiteral(">0F3C"));
    QVERIFY(link.lastReplyComplete());
    // This command already carries its carriage return, the one above does not; both have to reach
    // the peer as "@01\r".
    QCOMPARE(link.SendReceive(QStringLiteral("@01\r"), true), QStringLiteral(">0F3C"));
    // A stray carriage return would come as an empty request before the
    // next command.
    QCOMPARE(link.SendReceive(QStringLiteral("$01M"), true), QStringLiteral("!01ZA-527"));
    QVERIFY(peer.waitForRequests("$01M", 2));
    QVector<QByteArray> sent;
    for (const ScriptedPeer::Request &r : peer.requests())
        sent << r.bytes;
    // Detection, two reads and the closing model query make four entries; an empty request would
    // add a fifth and break the comparison.
    QCOMPARE(sent, (QVector<QByteArray>{"$01M\r", "@01\r", "@01\r", "$01M\r"}));
}

void tst_ZevedAdiStream::replyWaitsAreBounded_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QByteArray>("garbage");
    QTest::addColumn<int>("longest"); // the most characters the reply may hold
    QTest::newRow("silent") << Fault::Silent << QByteArray() << 0;
    QTest::newRow("trickle without end") << Fault::Trickle << QByteArray() << ZevedAdiStream::ReplyBoundBytes;
    // The 1000 characters contain no carriage return, so the reply never completes, and they are
    // more than the reply may hold.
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
    peer.setTrickle("0", 10);
    // Set after detection and tied to "@01", so the model query is answered normally and the link
    // is known to be up when the waits are timed.
    peer.setFault(fault, "@01");

    // One wait is bounded to ReplyBoundMs. Unbounded, the trickle would hold
    // it 2.5 s (256 bytes, 10 ms apart): the limit leaves a busy machine
    // room above the bound and stays far below that.
    const int heldAtMost = 3 * ZevedAdiStream::ReplyBoundMs;
    // The second round starts with whatever the first left unread or still on its way, and has to
    // keep the same bounds.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString reply = link.SendReceive(QStringLiteral("@01"), true);
        const qint64 took = clock.elapsed();
        QVERIFY2(took < heldAtMost, qPrintable(QString::number(took)));
        QVERIFY(reply.size() <= longest);
        // A reply cut off by a bound must be marked incomplete, since callers such as
        // ZevedAdiObject::readBack560() go by this flag before they parse.
        QVERIFY(!link.lastReplyComplete());
    }
    // What came late is not taken for the next reply.
    peer.clearFaults();
    // The peer may still flush a trickled byte after its trickle stopped; let
    // it land (unread) before the next command, which must drop it.
    for (int i = 0; i < 40 && link.waitForReadyRead(50); ++i) {
    }
    // The exact comparison shows the drop: one leftover "0" or "x" in front would make the text
    // differ from ">0F3C".
    QCOMPARE(link.SendReceive(QStringLiteral("@01"), true), QStringLiteral(">0F3C"));
}

void tst_ZevedAdiStream::digitalReplies_data()
{
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("reply"); // as SendReceive gives it
    QTest::addColumn<int>("bits");      // -1: refused
    QTest::addColumn<QString>("why");   // part of the reason

    QTest::newRow("588 output and input byte") << 588 << ">0F3C" << 0x3C << "";
    QTest::newRow("588 line feed at the end") << 588 << ">0F3C\n" << 0x3C << "";
    QTest::newRow("588 blanks around") << 588 << " >0F3C " << 0x3C << "";
    QTest::newRow("588 small letters") << 588 << ">0f3c" << 0x3C << "";
    QTest::newRow("516 input word") << 516 << ">FFFE" << 0xFFFE << "";
    QTest::newRow("538 four digits") << 538 << ">0081" << 0x81 << "";
    QTest::newRow("538 two digits") << 538 << ">81" << 0x81 << "";
    // With a mask alone, 0x0F3C00 would yield the low byte 00, a believable but wrong reading, so
    // the number of digits has to decide.
    QTest::newRow("588 six digits") << 588 << ">0F3C00" << -1 << "6 hexadecimal digits, 4 expected";
    QTest::newRow("588 three digits") << 588 << ">0F3" << -1 << "3 hexadecimal digits";
    QTest::newRow("516 five digits") << 516 << ">1FFFE" << -1 << "5 hexadecimal digits";
    QTest::newRow("538 six digits") << 538 << ">0081FF" << -1 << "2 or 4 expected";
    // "0x3C" is four characters long and would pass the length rule; the "x" is what refuses it.
    // The sign in the next row is the same case.
    QTest::newRow("538 with 0x") << 538 << ">0x3C" << -1 << "not hexadecimal";
    QTest::newRow("588 sign") << 588 << ">+F3C" << -1 << "not hexadecimal";
    QTest::newRow("588 nothing after the mark") << 588 << ">" << -1 << "no digits";
    QTest::newRow("588 no mark") << 588 << "?01" << -1 << "no \">\"";
    QTest::newRow("588 two lines") << 588 << ">0F3C\n>0FFF" << -1 << "more than one line";
    QTest::newRow("588 two replies in one line") << 588 << ">0F3C>0FFF" << -1 << "not hexadecimal";
    QTest::newRow("empty") << 588 << "" << -1 << "no \">\"";
}

void tst_ZevedAdiStream::digitalReplies()
{
    QFETCH(int, model);
    QFETCH(QString, reply);
    QFETCH(int, bits);
    QFETCH(QString, why);

    // A marker that no row expects as a result, so that a refused reply which still wrote to the
    // output is noticed.
    quint16 got = 0xABCD;
    QString reason;
    const bool taken = ZevedAdiReply::inputBits(model, reply, got, reason);
    QCOMPARE(taken, bits >= 0);
    if (taken) {
        QCOMPARE(int(got), bits);
    } else {
        QCOMPARE(got, quint16(0xABCD)); // untouched
        QVERIFY2(reason.contains(why), qPrintable(reason));
    }
}

void tst_ZevedAdiStream::analogReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("why");

    QTest::newRow("signed with decimals") << ">+01.250" << true << 1.25 << "";
    QTest::newRow("negative") << ">-2.250" << true << -2.25 << "";
    QTest::newRow("line feed at the end") << ">+07.500\n" << true << 7.5 << "";
    QTest::newRow("exponent") << ">1.5e2" << true << 150.0 << "";
    QTest::newRow("not a number") << ">abc" << false << 0.0 << "no finite decimal number";
    QTest::newRow("nothing after the mark") << ">" << false << 0.0 << "no value";
    // This has the form of a number but overflows a double, so the finite check refuses it,
    // whereas "inf", "nan" and "0x10" already fail on their form.
    QTest::newRow("too large") << ">1e999" << false << 0.0 << "no finite decimal number";
    QTest::newRow("hexadecimal") << ">0x10" << false << 0.0 << "no finite decimal number";
    QTest::newRow("infinity") << ">inf" << false << 0.0 << "no finite decimal number";
    QTest::newRow("not a number, nan") << ">nan" << false << 0.0 << "no finite decimal number";
    QTest::newRow("comma") << ">1,5" << false << 0.0 << "no finite decimal number";
    QTest::newRow("two lines") << ">+01.000\n>+02.000" << false << 0.0 << "more than one line";
    QTest::newRow("two replies in one line") << ">+01.000>+02.000" << false << 0.0 << "no finite decimal number";
    QTest::newRow("no mark") << "?01" << false << 0.0 << "no \">\"";
}

void tst_ZevedAdiStream::analogReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, taken);
    QFETCH(double, value);
    QFETCH(QString, why);

    double got = -99.0;
    QString reason;
    QCOMPARE(ZevedAdiReply::analogValue(reply, got, reason), taken);
    // On refusal the value must still be the -99.0 set above, which no row uses as a result.
    QCOMPARE(got, taken ? value : -99.0);
    if (!taken)
        QVERIFY2(reason.contains(why), qPrintable(reason));
}

void tst_ZevedAdiStream::readBackReplies_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("broken"); // refused with a reason (not merely without "+")

    QTest::newRow("value") << "!01+7.250" << true << 7.25 << false;
    // Without a "+" the reply is refused but the reason stays empty, which readBack560() takes as
    // nothing to log.
    QTest::newRow("no plus") << "!01-2.500" << false << 0.0 << false;
    QTest::newRow("not a number") << "!01+abc" << false << 0.0 << true;
    QTest::newRow("too large") << "!01+1e999" << false << 0.0 << true;
    QTest::newRow("infinity") << "!01+inf" << false << 0.0 << true;
    QTest::newRow("two lines") << "!01+1.000\n!01+2.000" << false << 0.0 << true;
}

void tst_ZevedAdiStream::readBackReplies()
{
    QFETCH(QString, reply);
    QFETCH(bool, taken);
    QFETCH(double, value);
    QFETCH(bool, broken);

    double got = -99.0;
    QString reason;
    QCOMPARE(ZevedAdiReply::readBackValue(reply, got, reason), taken);
    QCOMPARE(got, taken ? value : -99.0);
    // The reason must be empty both for a value taken and for a reply without "+", and filled for
    // the rest.
    QCOMPARE(!reason.isEmpty(), broken);
}

QTEST_GUILESS_MAIN(tst_ZevedAdiStream)
#include "tst_zevedadistream.moc"
