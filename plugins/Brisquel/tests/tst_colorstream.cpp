// The instrument's UDP link on its own, against the simulator: the argument
// text of array commands, the reply path with its sender filter, and links
// that must send nothing.
#include <QtTest>

#include "colorstream.h"
#include "instrumentsimulator.h"
#include "loopback.h"
#include "signalwaiter.h"

#include <cmath>
#include <limits>

using namespace tarntest;

namespace {

// One call of ReceiveData, kept so that a test can check how many replies came, in which order and
// with what content.
struct Reply
{
    int id;
    QString content;
};

// A link that takes down what ReceiveData hears.
class RecordingStream : public ColorStream
{
public:
    using ColorStream::ColorStream;
    // Appends in order of arrival and filters nothing, so the size of replies is exactly the
    // number of datagrams the link let through.
    void ReceiveData(int cmdID, const QString &cmdContent) override { replies.append({cmdID, cmdContent}); }
    // Passes raw command text to sendCommand, so a test can try a path other than the queries.
    void send(const QString &text) { sendCommand(text); }
    QVector<Reply> replies;
};

// Builds the array element by element and keeps each QVariant as it is, so texts, NaN and invalid
// values reach the conversion unchanged.
ZentVArray array(const QVariantList &values)
{
    ZentVArray out(values.size());
    for (int i = 0; i < values.size(); ++i)
        out[i] = values.at(i);
    return out;
}

} // namespace


// Qt Test runs the private slots in order of declaration and calls a test once for each row of the
// slot with the same name plus _data.
class tst_ColorStream : public QObject
{
    Q_OBJECT
private slots:
    void arrayArgumentText_data();
    void arrayArgumentText();
    void repliesReachReceiveData_data();
    void repliesReachReceiveData();
    void onlyTheInstrumentIsHeard();
    void queriesGoOutInOrder();
    void unusableLinkSendsNothing_data();
    void unusableLinkSendsNothing();
};

void tst_ColorStream::arrayArgumentText_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("format");
    // Limits are float, and the rows must stream exactly that type: a plain 0 would be an int and
    // fail Qt Test's type check.
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<QString>("text");

    // Each value brings its own leading semicolon, and the decimal point becomes a comma. 12.5 is
    // padded to 012,50, while 600 is cut to the maximum of 500 before it is formatted.
    QTest::newRow("curve") << QVariantList{12.5, 600} << ";%06.2f" << 0.f << 500.f << ";012,50;500,00";
    QTest::newRow("white tile") << QVariantList{0.246802} << ";%6.5f" << 0.f << 1.f << ";0,24680";
    // -1 is raised to the minimum and 250 lowered to the maximum; 0.0004 lies within the limits
    // but rounds to 000,000 at three decimals.
    QTest::newRow("led pwm") << QVariantList{12.5, -1, 250, 0.0004} << ";%07.3f" << 0.f << 200.999f
                             << ";012,500;000,000;200,999;000,000";
    // NaN, text that is no number and an invalid QVariant come out as 0, while the infinities are
    // clamped like other values: plus to 500, minus to 0.
    QTest::newRow("no numbers") << QVariantList{std::nan(""), "abc", QVariant(),
                                                std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity()}
                                << ";%06.2f" << 0.f << 500.f << ";000,00;000,00;000,00;500,00;000,00";
    // Numeric text is converted first and clamped afterwards: "1e3" becomes 1000, then 500.
    QTest::newRow("texts of numbers") << QVariantList{"7.25", "1e3"} << ";%06.2f" << 0.f << 500.f
                                      << ";007,25;500,00";
    QTest::newRow("empty") << QVariantList{} << ";%06.2f" << 0.f << 500.f << "";
}

void tst_ColorStream::arrayArgumentText()
{
    QFETCH(QVariantList, values);
    QFETCH(QString, format);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(QString, text);

    ZentVArray input = array(values);
    QCOMPARE(ColorStream::ZentVArray2QString(input, format, min, max), text);
}

void tst_ColorStream::repliesReachReceiveData_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("reaches");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("content");

    QTest::newRow("array reply") << QByteArray("C269;000,50;001,25") << true << 269 << "000,50;001,25";
    QTest::newRow("several values") << QByteArray("C301;1.5;2;3") << true << 301 << "1.5;2;3";
    // The id is read from up to three bytes after the C, so a datagram that ends early still
    // counts, here with id 2 and no content.
    QTest::newRow("short id") << QByteArray("C2") << true << 2 << "";
    QTest::newRow("five bytes") << QByteArray("C201;") << true << 201 << "";
    // The fifth byte is skipped whatever it is, and content starts at the sixth: the x is dropped
    // and 1 remains.
    QTest::newRow("separator not read") << QByteArray("C201x1") << true << 201 << "1";
    // The id text "2x1" does not convert and gives 0, yet the reply is still passed on with its
    // content.
    QTest::newRow("id no number") << QByteArray("C2x1;7") << true << 0 << "7";
    QTest::newRow("utf-8 content") << QByteArray("C261;Gr\xc3\xbc\xc3\x9f") << true << 261
                                   << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f");
    // Rows that must not arrive fill id and content only because each column needs a value; the
    // test doesn't compare them.
    QTest::newRow("other first byte") << QByteArray("X201;1") << false << 0 << "";
    QTest::newRow("lower case") << QByteArray("c201;1") << false << 0 << "";
    QTest::newRow("empty") << QByteArray() << false << 0 << "";
}

void tst_ColorStream::repliesReachReceiveData()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, reaches);
    QFETCH(int, id);
    QFETCH(QString, content);

    InstrumentSimulator x9;
    QVERIFY(x9.isBound());
    const quint16 local = freeUdpPort();
    RecordingStream link(local, QStringLiteral("127.0.0.1"), x9.port());
    QVERIFY2(link.isUsable(), qPrintable(link.linkError()));

    x9.reply(datagram, local);
    // A marker sent after the datagram under test. Once 999 has arrived, a missing first reply
    // means it was dropped, not that it is still on its way.
    x9.reply("C999;end", local);
    QVERIFY(waitUntil([&] { return !link.replies.isEmpty() && link.replies.last().id == 999; }));
    QCOMPARE(link.replies.size(), reaches ? 2 : 1);
    if (reaches) {
        QCOMPARE(link.replies.at(0).id, id);
        QCOMPARE(link.replies.at(0).content, content);
    }
}

void tst_ColorStream::onlyTheInstrumentIsHeard()
{
    InstrumentSimulator x9, stranger(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(x9.isBound());
    QVERIFY(stranger.isBound());
    const quint16 local = freeUdpPort();
    RecordingStream link(local, QStringLiteral("127.0.0.1"), x9.port());
    QVERIFY2(link.isUsable(), qPrintable(link.linkError()));

    // The link listens on every address (the instrument's IPv4 replies come
    // in IPv4-mapped form); only the instrument's address counts.
    stranger.reply("C201;1", local);
    // Sent after the stranger's datagram, with different content, so the comparisons below tell
    // which of the two was heard.
    x9.reply("C201;2", local);
    QVERIFY(waitUntil([&] { return !link.replies.isEmpty(); }));
    // Leaves time for a late datagram from the stranger, which would raise the count to 2.
    settle(50);
    QCOMPARE(link.replies.size(), 1);
    QCOMPARE(link.replies.at(0).content, QStringLiteral("2"));
}

void tst_ColorStream::queriesGoOutInOrder()
{
    InstrumentSimulator x9;
    RecordingStream link(freeUdpPort(), QStringLiteral("127.0.0.1"), x9.port());
    QVERIFY2(link.isUsable(), qPrintable(link.linkError()));

    link.QueryAllParameters();
    QVERIFY(x9.waitForCount(18));
    // The order matters as well as the set: 271 is left out and C208 comes last, after C272. A
    // query is the bare id without a separator.
    const QList<QByteArray> expected{"C201", "C202", "C203", "C204", "C205", "C206", "C261", "C262", "C263",
                                     "C264", "C265", "C266", "C267", "C268", "C269", "C270", "C272", "C208"};
    QCOMPARE(x9.datagrams(), expected);

    // Only the ids of queries are queries.
    x9.clear();
    for (int id : {101, 107, 207, 271, 303, 999})
        QVERIFY(!link.SendQuery(id));
    // 320 is accepted though QueryAllParameters doesn't send it. It also serves as the marker: if
    // a refused id had gone out, it would be found in before.
    QVERIFY(link.SendQuery(320));
    QList<QByteArray> before;
    QVERIFY(x9.takeUntil("C320", &before));
    QVERIFY(before.isEmpty());
}

void tst_ColorStream::unusableLinkSendsNothing_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("takePort");
    QTest::addColumn<QString>("error");

    // "localhost" would reach the simulator if the link looked it up, or fell
    // back to 127.0.0.1.
    QTest::newRow("host name") << "localhost" << false << "the instrument address \"localhost\" is not a numeric address";
    QTest::newRow("empty address") << "" << false << "the instrument address \"\" is not a numeric address";
    QTest::newRow("taken port") << "127.0.0.1" << true << "cannot be bound";
}

void tst_ColorStream::unusableLinkSendsNothing()
{
    QFETCH(QString, address);
    QFETCH(bool, takePort);
    QFETCH(QString, error);

    InstrumentSimulator x9;
    QUdpSocket holder;
    quint16 local = freeUdpPort();
    if (takePort) {
        // Port 0 lets the system pick a free port, and DontShareAddress keeps it exclusive. The
        // holder has to stay in scope while the link tries to bind.
        QVERIFY(holder.bind(QHostAddress(QHostAddress::Any), 0, QAbstractSocket::DontShareAddress));
        local = holder.localPort();
    }
    // The link gets the simulator's real port, so anything it sent to this machine by mistake
    // would be counted.
    RecordingStream link(local, address, x9.port());
    QVERIFY(!link.isUsable());
    QVERIFY2(link.linkError().contains(error), qPrintable(link.linkError()));
    link.QueryAllParameters();
    link.send(QStringLiteral("C101;1"));
    // No marker can be sent over a dead link, so a fixed wait has to show that nothing arrives.
    settle(100);
    QCOMPARE(x9.count(), 0);
}

// Guiless gives the tests a QCoreApplication, enough for socket events without a display. The moc
// include below is needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(tst_ColorStream)
#include "tst_colorstream.moc"
