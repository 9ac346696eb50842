// The controller simulator of the tests checked by an independent client:
// st-ethernet-ip (npm, unconnected messaging through slot 0) reads the
// Identity object and reads, writes and reads back a tag of each type.
#include <QtTest>

#include "loopback.h"
#include "plcsimulator.h"
#include "testpeer.h"

using tarntest::LoopbackAddress;
using tarntest::TestPeer;

namespace {

// Strips the spaces before decoding, so byte strings can be grouped by element: "01 00" and "0100"
// both give the two bytes 01 00.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

class tst_PlcSimulator : public QObject
{
    Q_OBJECT
private slots:
    void independentClientReadsAndWrites();
};

void tst_PlcSimulator::independentClientReadsAndWrites()
{
    const QString script = TestPeer::kitScript(QStringLiteral("node/eip_client.js"));
    // Both the Node program and the installed package are looked for first, so a machine without
    // them skips the test instead of failing it.
    if (TestPeer::node().isEmpty()
        || !QFile::exists(TestPeer::kitScript(QStringLiteral("node/node_modules/st-ethernet-ip/package.json"))))
        QSKIP("st-ethernet-ip is not installed in testsupport/peers/node: run scripts/install-deps.sh");

    LoopbackAddress own;
    QVERIFY(own.isValid());
    PlcSimulator plc(own);
    struct Row
    {
        const char *name;
        PlcSimulator::Type type;
        const char *before; // bytes in the controller
        const char *value;  // what the client writes
        const char *after;  // the bytes it leaves
        const char *read;   // what the client reads first
        const char *reread; // and after its write
    };
    // Bytes are little-endian: d2040000 is 0x000004d2, or 1234. The Total row writes -(2^53 + 1),
    // which a double cannot hold, so a client or simulator that passed 64-bit values through
    // doubles would leave other bytes than ffffffffffffdfff.
    const Row rows[] = {
        {"Counter", PlcSimulator::Dint, "d2040000", "-42", "d6ffffff", "read Counter DINT 1234", "reread Counter DINT -42"},
        {"Level", PlcSimulator::Real, "0000c03f", "2.5", "00002040", "read Level REAL 1.5", "reread Level REAL 2.5"},
        {"Setpoint", PlcSimulator::Int, "feff", "300", "2c01", "read Setpoint INT -2", "reread Setpoint INT 300"},
        {"Small", PlcSimulator::Sint, "fd", "-100", "9c", "read Small SINT -3", "reread Small SINT -100"},
        {"Run", PlcSimulator::Bool, "00", "true", "01", "read Run BOOL false", "reread Run BOOL true"},
        {"Total", PlcSimulator::Lint, "0100000000000080", "-9007199254740993", "ffffffffffffdfff",
         "read Total LINT -9223372036854775807", "reread Total LINT -9007199254740993"},
    };
    QStringList arguments{script};
    for (const Row &r : rows) {
        plc.addTag(QString::fromLatin1(r.name), r.type, 1);
        plc.setBytes(QString::fromLatin1(r.name), hex(r.before));
        arguments << QStringLiteral("%1=%2").arg(QLatin1String(r.name), QLatin1String(r.value));
    }
    QVERIFY(plc.start());
    // The address goes between the script and the tags, giving script, address, Counter=-42,
    // Level=2.5 and so on.
    arguments.insert(1, own.text());

    QString out;
    QString err;
    const int code = tarntest::runProgram(TestPeer::node(), arguments, &out, &err, 60000);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The exit code comes before the checks of single lines, so a failed client is reported with
    // its whole output and error text.
    QVERIFY2(code == 0, qPrintable(out + err));
    QCOMPARE(lines.first(), QStringLiteral("identity 1756-L83E/B 169552957"));
    QCOMPARE(lines.last(), QStringLiteral("done"));
    // Each row is checked from both sides: the client's printed values and the bytes left in the
    // simulator. The lines may come in any order between the first and the last.
    for (const Row &r : rows) {
        QVERIFY2(lines.contains(QLatin1String(r.read)), qPrintable(out));
        QVERIFY2(lines.contains(QLatin1String(r.reread)), qPrintable(out));
        QCOMPARE(plc.bytes(QString::fromLatin1(r.name)), hex(r.after));
    }

    // Everything came along the route 1,0 of slot 0, in one session.
    QCOMPARE(plc.registrations(), 1);
    int services = 0;
    // Session commands such as the registration are passed over, since only SendRRData requests
    // carry a route.
    for (const PlcSimulator::Request &request : plc.requests()) {
        if (request.command != PlcSimulator::SendRRData)
            continue;
        ++services;
        QVERIFY(request.routed);
        QCOMPARE(request.route, hex("0100"));
    }
    QCOMPARE(plc.count(PlcSimulator::GetAttributeAll), 1);
    // Six tags read before and after their write give 12 reads and 6 writes. With the one identity
    // request that makes 19, so the client sent no other service.
    QCOMPARE(plc.count(PlcSimulator::ReadTag), 12);
    QCOMPARE(plc.count(PlcSimulator::WriteTag), 6);
    QCOMPARE(services, 19);
}

QTEST_GUILESS_MAIN(tst_PlcSimulator)
#include "tst_plcsimulator.moc"
