// The tag layer against the controller simulator: each type read and written
// through a route and unrouted, arrays through the fragmented services, the
// checks of every reply, time-outs, restarts and refusals of the gateway.
// Every test talks to a simulator on a 127.0.0.N of its own, which the test
// keeps for the whole run: the layer remembers gateways.
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "loopback.h"
#include "plcsimulator.h"
#include "plctag.h"
#include "signalwaiter.h"

using tarntest::LoopbackAddress;
using Fault = PlcSimulator::Fault;

// Lets the enum be a test data column, as badRepliesCopyNothing_data needs for addColumn and
// QFETCH. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(PlcSimulator::Fault)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Builds the attribute string that plc_tag_create takes; size is in bytes per element. The path
// 1,0 is given for every cpu, also for micro800, whose requests typesReadAndWritten then expects
// to arrive without a route.
QByteArray attributes(const PlcSimulator &plc, const char *cpu, int size, int count, const char *name)
{
    QByteArray text = "protocol=ab_eip&gateway=" + plc.gateway().toLatin1() + "&path=1,0&cpu=" + cpu
                      + "&elem_size=" + QByteArray::number(size) + "&elem_count=" + QByteArray::number(count)
                      + "&name=" + name;
    return text;
}

// Element i of a tag of type code through the matching getter, as a number.
double getElement(int32_t tag, quint16 type, int i)
{
    // The accessors take byte offsets, not element numbers, so i is scaled by the element size:
    // element 2 of a DINT array is at byte 8.
    switch (type) {
    case PlcSimulator::Bool:
        return plc_tag_get_uint8(tag, i);
    case PlcSimulator::Sint:
        return plc_tag_get_int8(tag, i);
    case PlcSimulator::Int:
        return plc_tag_get_int16(tag, 2 * i);
    case PlcSimulator::Dint:
        return plc_tag_get_int32(tag, 4 * i);
    case PlcSimulator::Real:
        return plc_tag_get_float32(tag, 4 * i);
    case PlcSimulator::Lint:
        // Large 64-bit values round when made a double. decode() rounds in the same way, so equal
        // values still compare equal.
        return double(plc_tag_get_int64(tag, 8 * i));
    }
    return 0;
}

// Takes element i out of bytes, which holds the whole array, and stores it in the tag's local
// buffer. Nothing reaches the controller until plc_tag_write. The setter's status is returned, and
// an unlisted type gives an error so that the caller's comparison fails.
int setElement(int32_t tag, quint16 type, int i, const QByteArray &bytes)
{
    switch (type) {
    case PlcSimulator::Bool:
        return plc_tag_set_uint8(tag, i, quint8(bytes.at(i)));
    case PlcSimulator::Sint:
        return plc_tag_set_int8(tag, i, qint8(bytes.at(i)));
    case PlcSimulator::Int:
        return plc_tag_set_int16(tag, 2 * i, qFromLittleEndian<qint16>(bytes.constData() + 2 * i));
    case PlcSimulator::Dint:
        return plc_tag_set_int32(tag, 4 * i, qFromLittleEndian<qint32>(bytes.constData() + 4 * i));
    case PlcSimulator::Real: {
        float v;
        // The bits are read as a little-endian integer and then copied into the float, which works
        // on a host of either byte order and without an aliasing cast.
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
        std::memcpy(&v, &bits, 4);
        return plc_tag_set_float32(tag, 4 * i, v);
    }
    case PlcSimulator::Lint:
        return plc_tag_set_int64(tag, 8 * i, qFromLittleEndian<qint64>(bytes.constData() + 8 * i));
    }
    return PLCTAG_ERR_BAD_PARAM;
}

// Element i of little-endian bytes of type code, as a number.
double decode(quint16 type, const QByteArray &bytes, int i)
{
    // Decodes without the plc_tag getters, so the expected values do not depend on the code under
    // test.
    switch (type) {
    case PlcSimulator::Bool:
        return quint8(bytes.at(i));
    case PlcSimulator::Sint:
        return qint8(bytes.at(i));
    case PlcSimulator::Int:
        return qFromLittleEndian<qint16>(bytes.constData() + 2 * i);
    case PlcSimulator::Dint:
        return qFromLittleEndian<qint32>(bytes.constData() + 4 * i);
    case PlcSimulator::Real: {
        float v;
        const quint32 bits = qFromLittleEndian<quint32>(bytes.constData() + 4 * i);
        std::memcpy(&v, &bits, 4);
        return v;
    }
    case PlcSimulator::Lint:
        return double(qFromLittleEndian<qint64>(bytes.constData() + 8 * i));
    }
    return 0;
}

// Makes count consecutive DINTs in controller byte order: dints(10, 2) is 0a000000 0b000000.
// Consecutive values make a shifted or swapped element show up.
QByteArray dints(int first, int count)
{
    QByteArray out(4 * count, '\0');
    for (int i = 0; i < count; ++i)
        qToLittleEndian<qint32>(first + i, out.data() + 4 * i);
    return out;
}

// Destroys a handle when the test ends, whatever way.
struct TagHandle
{
    int32_t handle = -1;
    explicit TagHandle(int32_t h) : handle(h) {}
    ~TagHandle()
    {
        // plc_tag_create returns a negative status on failure, so only a positive number is a tag
        // to destroy. A test that has destroyed its tag itself sets handle to -1 to skip this.
        if (handle > 0)
            plc_tag_destroy(handle);
    }
    // Lets a TagHandle stand where the plc_tag functions and the comparisons expect the plain
    // number.
    operator int32_t() const { return handle; }
};

} // namespace

// In each test the TagHandle is declared after its PlcSimulator, so it is destroyed first, while
// the simulator still exists. Keep that order in new tests.
class tst_PlcTag : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("tarn.plctag.debug=false")); }
    void typesReadAndWritten_data();
    void typesReadAndWritten();
    void routeIsChecked_data();
    void routeIsChecked();
    void fragmentedArray();
    void elementsAndMembers();
    void unknownTagFailsCreation();
    void pcccFamiliesUnsupported();
    void accessorsAreBounded();
    void badRepliesCopyNothing_data();
    void badRepliesCopyNothing();
    void refusedWriteChangesNothing();
    void muteGatewayTimesOut();
    void muteLinkTimesOutThenFailsAtOnce();
    void restartRegistersAnew();
    void refusedGatewayFailsAtOnceAndIsReopened();
    void operationsWithoutWaiting();

private:
    // A loopback address of this test alone, held to the end of the run.
    LoopbackAddress &ownAddress()
    {
        // Every call takes a further address, so a test calls this once for its simulator. A
        // reused address could meet link state that the layer kept from an earlier test, such as a
        // link known to be down.
        m_addresses.emplace_back(new LoopbackAddress);
        return *m_addresses.back();
    }
    // Held by pointer so that the references handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<LoopbackAddress>> m_addresses;
};

void tst_PlcTag::typesReadAndWritten_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("initial"); // three elements
    QTest::addColumn<QByteArray>("written");

    struct Row
    {
        const char *name;
        int type;
        int size;
        const char *initial;
        const char *written;
    };
    // The values sit at the edges of each type, where a wrong width, sign or byte order shows. The
    // DINT row starts as 1234, -1 and the minimum and is written as 42, -2 and the maximum. BOOL
    // uses ff as well as 01, so the raw byte has to survive rather than a normalised truth value.
    const Row rows[] = {
        {"DINT", PlcSimulator::Dint, 4, "d2040000 ffffffff 00000080", "2a000000 feffffff ffffff7f"},
        {"REAL", PlcSimulator::Real, 4, "0000c03f 000080bf 0000c842", "0000a0c0 00000000 0024744c"},
        {"INT", PlcSimulator::Int, 2, "3930 ffff 0080", "0100 fe7f 0180"},
        {"SINT", PlcSimulator::Sint, 1, "7f 80 01", "81 00 7e"},
        {"BOOL", PlcSimulator::Bool, 1, "ff 00 01", "00 ff 00"},
        {"LINT", PlcSimulator::Lint, 8, "0100000000000080 ffffffffffffffff 2a00000000000000",
         "fffffffffffffe7f 0000000001000000 f6ffffffffffffff"},
    };
    // Six types for two kinds of controller give twelve rows, named like "DINT lgx".
    for (const char *cpu : {"lgx", "micro800"}) {
        for (const Row &r : rows)
            QTest::addRow("%s %s", r.name, cpu) << QString::fromLatin1(cpu) << r.type << r.size << hex(r.initial)
                                                << hex(r.written);
    }
}

void tst_PlcTag::typesReadAndWritten()
{
    QFETCH(QString, cpu);
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QByteArray, initial);
    QFETCH(QByteArray, written);
    const bool lgx = cpu == QLatin1String("lgx");

    PlcSimulator plc(ownAddress());
    // The simulator is set to match the cpu: routed for lgx, unrouted for micro800. routeIsChecked
    // covers the mismatches.
    plc.setRouted(lgx);
    plc.addTag(QStringLiteral("Value"), PlcSimulator::Type(type), 3);
    plc.setBytes(QStringLiteral("Value"), initial);
    QVERIFY(plc.start());

    TagHandle tag(plc_tag_create(attributes(plc, cpu.toLatin1().constData(), size, 3, "Value"), 5000));
    QVERIFY2(tag > 0, plc_tag_decode_error(tag));
    QCOMPARE(plc_tag_status(tag), PLCTAG_STATUS_OK);
    // Creation with a time-out has already read the tag, so the values are there without a
    // plc_tag_read.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(getElement(tag, quint16(type), i), decode(quint16(type), initial, i));

    for (int i = 0; i < 3; ++i)
        QCOMPARE(setElement(tag, quint16(type), i, written), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_write(tag, 5000), PLCTAG_STATUS_OK);
    // Compares raw bytes, so this check is exact even for LINT values that a double would round.
    QCOMPARE(plc.bytes(QStringLiteral("Value")), written);

    // The local buffer still holds the written values. Putting the initial ones back in the
    // controller means the following read passes only if it really fetches them.
    plc.setBytes(QStringLiteral("Value"), initial);
    QCOMPARE(plc_tag_read(tag, 5000), PLCTAG_STATUS_OK);
    QCOMPARE(getElement(tag, quint16(type), 2), decode(quint16(type), initial, 2));

    // One session; every tag service along the route of "1,0" (lgx), or
    // unwrapped (micro800).
    QCOMPARE(plc.registrations(), 1);
    int services = 0;
    for (const PlcSimulator::Request &r : plc.requests()) {
        if (r.command != PlcSimulator::SendRRData)
            continue;
        ++services;
        QCOMPARE(r.routed, lgx);
        QCOMPARE(r.route, lgx ? hex("0100") : QByteArray());
        QCOMPARE(r.tag, QStringLiteral("Value"));
        QCOMPARE(r.elements, 3);
    }
    // The three services are the read made by creation, the write and the later read.
    QCOMPARE(services, 3);
    QCOMPARE(plc.count(PlcSimulator::WriteTag), 1);
    // Request 0 is the registration, 1 the read by creation and 2 the write, which must name the
    // tag's type code.
    QCOMPARE(plc.requests().at(2).type, quint16(type));
}

// Each row pairs a cpu with the wrong kind of controller, and each mismatch has a status of its
// own.
void tst_PlcTag::routeIsChecked_data()
{
    QTest::addColumn<QString>("cpu");
    QTest::addColumn<bool>("routedPlc");
    QTest::addColumn<int>("status");
    QTest::newRow("lgx at a controller without backplane") << "lgx" << false << int(PLCTAG_ERR_BAD_GATEWAY);
    QTest::newRow("micro800 at a backplane") << "micro800" << true << int(PLCTAG_ERR_UNSUPPORTED);
}

void tst_PlcTag::routeIsChecked()
{
    QFETCH(QString, cpu);
    QFETCH(bool, routedPlc);
    QFETCH(int, status);
    PlcSimulator plc(ownAddress());
    plc.setRouted(routedPlc);
    plc.addTag(QStringLiteral("Value"), PlcSimulator::Dint, 1);
    QVERIFY(plc.start());
    QCOMPARE(plc_tag_create(attributes(plc, cpu.toLatin1().constData(), 4, 1, "Value"), 5000), status);
    // One read arrived, so the status comes from the controller's answer, and the layer did not
    // try again in another form.
    QCOMPARE(plc.count(PlcSimulator::ReadTag), 1);
}

void tst_PlcTag::fragmentedArray()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Big"), PlcSimulator::Dint, 300);
    plc.setBytes(QStringLiteral("Big"), dints(1000, 300));
    QVERIFY(plc.start());

    TagHandle tag(plc_tag_create(attributes(plc, "lgx", 4, 300, "Big"), 5000));
    QVERIFY2(tag > 0, plc_tag_decode_error(tag));
    for (int i = 0; i < 300; ++i)
        QCOMPARE(plc_tag_get_int32(tag, 4 * i), 1000 + i);
    // 1200 bytes in replies of at most 480: a Read Tag and two fragments.
    QCOMPARE(plc.count(PlcSimulator::ReadTag), 1);
    QCOMPARE(plc.count(PlcSimulator::ReadTagFragmented), 2);
    // The replies carry 480, 480 and 240 bytes, so the last fragment starts at 2 * 480 = 960.
    QCOMPARE(plc.requests().last().offset, quint32(960));

    // Element i changes from 1000 + i to -i, so each one differs from what the controller holds
    // before the write.
    for (int i = 0; i < 300; ++i)
        QCOMPARE(plc_tag_set_int32(tag, 4 * i, -i), PLCTAG_STATUS_OK);
    // Drops the registration and the reads, so that the loop below meets nothing but the write's
    // own requests.
    plc.clearRequests();
    QCOMPARE(plc_tag_write(tag, 5000), PLCTAG_STATUS_OK);
    QCOMPARE(plc.dint(QStringLiteral("Big"), 0), 0);
    QCOMPARE(plc.dint(QStringLiteral("Big"), 299), -299);
    // The 1200 bytes go out as three fragments of 400, and no plain Write Tag comes before them,
    // unlike the read, which starts with a plain Read Tag.
    QCOMPARE(plc.count(PlcSimulator::WriteTagFragmented), 3);
    QCOMPARE(plc.count(PlcSimulator::WriteTag), 0);
    for (const PlcSimulator::Request &r : plc.requests()) {
        QVERIFY(r.routed);
        // Each fragment names the element count of the whole array, 300, not the 100 elements it
        // carries.
        QCOMPARE(r.elements, 300);
        QCOMPARE(r.data.size(), 400);
    }
}

void tst_PlcTag::elementsAndMembers()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Arr"), PlcSimulator::Dint, 10);
    plc.setBytes(QStringLiteral("Arr"), dints(0, 10));
    plc.addTag(QStringLiteral("Motor.Speed"), PlcSimulator::Real, 1);
    plc.setBytes(QStringLiteral("Motor.Speed"), hex("0000c03f"));
    QVERIFY(plc.start());

    // Three elements from index 5 cover Arr[5] to Arr[7]. Offsets count from the start of that
    // part, so byte 8 is Arr[7], which holds 7.
    TagHandle part(plc_tag_create(attributes(plc, "lgx", 4, 3, "Arr[5]"), 5000));
    QVERIFY2(part > 0, plc_tag_decode_error(part));
    QCOMPARE(plc_tag_get_int32(part, 0), 5);
    QCOMPARE(plc_tag_get_int32(part, 8), 7);
    QCOMPARE(plc.requests().last().tag, QStringLiteral("Arr[5]"));
    // Byte 4 of the part is Arr[6]. The check of Arr[4] afterwards shows that the write did not
    // start at the beginning of the array or spill over in front of the part.
    QCOMPARE(plc_tag_set_int32(part, 4, 66), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_write(part, 5000), PLCTAG_STATUS_OK);
    QCOMPARE(plc.dint(QStringLiteral("Arr"), 6), 66);
    QCOMPARE(plc.dint(QStringLiteral("Arr"), 4), 4);

    TagHandle member(plc_tag_create(attributes(plc, "lgx", 4, 1, "Motor.Speed"), 5000));
    QVERIFY2(member > 0, plc_tag_decode_error(member));
    QCOMPARE(plc_tag_get_float32(member, 0), 1.5f);

    // Beyond the end of the array.
    QCOMPARE(plc_tag_create(attributes(plc, "lgx", 4, 3, "Arr[8]"), 5000), PLCTAG_ERR_OUT_OF_BOUNDS);
}

void tst_PlcTag::unknownTagFailsCreation()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Known"), PlcSimulator::Dint, 1);
    QVERIFY(plc.start());
    // Failed creations return the status itself in place of a handle, so there is nothing to
    // destroy.
    QCOMPARE(plc_tag_create(attributes(plc, "lgx", 4, 1, "Unknown"), 5000), PLCTAG_ERR_NOT_FOUND);
    // A size that does not fit the tag's type fails as well.
    QCOMPARE(plc_tag_create(attributes(plc, "lgx", 2, 1, "Known"), 5000), PLCTAG_ERR_BAD_DATA);
    // Known has one element and two are asked for: the type fits but the range does not.
    QCOMPARE(plc_tag_create(attributes(plc, "lgx", 4, 2, "Known"), 5000), PLCTAG_ERR_OUT_OF_BOUNDS);
}

void tst_PlcTag::pcccFamiliesUnsupported()
{
    PlcSimulator plc(ownAddress());
    QVERIFY(plc.start());
    for (const char *family : {"plc5", "slc500", "lgxpccc", "mlgx"})
        QCOMPARE(plc_tag_create(attributes(plc, family, 2, 1, "N7"), 5000), PLCTAG_ERR_UNSUPPORTED);
    // The simulator is listening, so the absence of a connection means that the layer turned these
    // families down from the attribute text alone.
    QCOMPARE(plc.peer().connectionCount(), 0);
}

void tst_PlcTag::accessorsAreBounded()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Pair"), PlcSimulator::Dint, 2);
    plc.setBytes(QStringLiteral("Pair"), dints(10, 2));
    QVERIFY(plc.start());
    // Two DINTs make a buffer of 8 bytes, with valid offsets 0 to 7. An access is in bounds only
    // if its last byte is too.
    TagHandle tag(plc_tag_create(attributes(plc, "lgx", 4, 2, "Pair"), 5000));
    QVERIFY(tag > 0);

    QCOMPARE(plc_tag_get_int32(tag, 4), 11);
    QCOMPARE(plc_tag_status(tag), PLCTAG_STATUS_OK);
    // Four bytes from offset 5 would end at byte 8, one past the buffer. A getter has no other way
    // to return an error than its value, so it gives the type's minimum (the maximum for unsigned,
    // NaN for float) and leaves the reason in the tag's status.
    QCOMPARE(plc_tag_get_int32(tag, 5), std::numeric_limits<int32_t>::min());
    QCOMPARE(plc_tag_status(tag), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_get_int32(tag, -1), std::numeric_limits<int32_t>::min());
    QCOMPARE(plc_tag_get_int64(tag, 1), std::numeric_limits<int64_t>::min());
    QCOMPARE(plc_tag_get_int16(tag, 7), std::numeric_limits<int16_t>::min());
    QCOMPARE(plc_tag_get_int8(tag, 8), std::numeric_limits<int8_t>::min());
    QCOMPARE(plc_tag_get_uint8(tag, 8), std::numeric_limits<uint8_t>::max());
    QVERIFY(std::isnan(plc_tag_get_float32(tag, 6)));
    // Offset 0 with 8 bytes just fits. The first DINT, 10, is the low half and the second, 11, the
    // high half. Accessors need not match the tag's element type.
    QCOMPARE(plc_tag_get_int64(tag, 0), qint64(11) << 32 | 10);

    // Setters return the error directly. Each of these offsets reaches outside the buffer by at
    // least one byte, and the two reads after them show that no part of a refused value was
    // stored.
    QCOMPARE(plc_tag_set_int32(tag, 6, 1), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_set_int64(tag, 1, 1), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_set_int16(tag, 7, 1), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_set_int8(tag, 8, 1), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_set_uint8(tag, -1, 1), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_set_float32(tag, 5, 1.0f), PLCTAG_ERR_OUT_OF_BOUNDS);
    QCOMPARE(plc_tag_get_int32(tag, 0), 10);
    QCOMPARE(plc_tag_get_int32(tag, 4), 11);
    // Byte 7 is the top byte of the second DINT, so 0b000000 becomes 0b000080, or 0x8000000B.
    QCOMPARE(plc_tag_set_uint8(tag, 7, 0x80), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_get_int32(tag, 4), int32_t(0x8000000B));

    // Handles that are no tags.
    QCOMPARE(plc_tag_status(0), PLCTAG_ERR_NOT_FOUND);
    QCOMPARE(plc_tag_read(123456789, 100), PLCTAG_ERR_NOT_FOUND);
    QCOMPARE(plc_tag_set_int32(-5, 0, 1), PLCTAG_ERR_NOT_FOUND);
    QCOMPARE(plc_tag_get_int32(123456789, 0), std::numeric_limits<int32_t>::min());
    QCOMPARE(plc_tag_destroy(123456789), PLCTAG_ERR_NOT_FOUND);
    QCOMPARE(plc_tag_create(nullptr, 100), PLCTAG_ERR_NULL_PTR);
}

void tst_PlcTag::badRepliesCopyNothing_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<int>("status");
    // Each kind of bad reply maps to a status: data of the wrong length, a wrong type code, a
    // damaged frame and an error reported by the controller are told apart where the caller can
    // act on them.
    QTest::newRow("short data") << Fault::ShortData << int(PLCTAG_ERR_TOO_SMALL);
    QTest::newRow("long data") << Fault::LongData << int(PLCTAG_ERR_TOO_LARGE);
    QTest::newRow("wrong type code") << Fault::WrongType << int(PLCTAG_ERR_BAD_DATA);
    QTest::newRow("wrong session handle") << Fault::WrongSession << int(PLCTAG_ERR_BAD_REPLY);
    QTest::newRow("oversized length") << Fault::OversizedLength << int(PLCTAG_ERR_BAD_REPLY);
    QTest::newRow("error status") << Fault::ErrorStatus << int(PLCTAG_ERR_REMOTE_ERR);
}

void tst_PlcTag::badRepliesCopyNothing()
{
    QFETCH(Fault, fault);
    QFETCH(int, status);
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("Four"), PlcSimulator::Dint, 4);
    plc.setBytes(QStringLiteral("Four"), dints(1, 4));
    QVERIFY(plc.start());
    TagHandle tag(plc_tag_create(attributes(plc, "lgx", 4, 4, "Four"), 5000));
    QVERIFY(tag > 0);

    // The controller now holds 11 to 14 while the tag still holds 1 to 4, so any element copied
    // from the bad reply would be seen.
    plc.setBytes(QStringLiteral("Four"), dints(11, 4));
    plc.setFault(fault, 1);
    QCOMPARE(plc_tag_read(tag, 5000), status);
    // The failure also stays in the tag's status, where a caller that did not keep the return
    // value can find it.
    QCOMPARE(plc_tag_status(tag), status);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(plc_tag_get_int32(tag, 4 * i), 1 + i);

    // The fault was one reply: the next read takes the new values.
    QCOMPARE(plc_tag_read(tag, 5000), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_get_int32(tag, 12), 14);
    // A bad reply did not cost the session: the second read used the one registered at creation.
    QCOMPARE(plc.registrations(), 1);
}

void tst_PlcTag::refusedWriteChangesNothing()
{
    PlcSimulator plc(ownAddress());
    plc.setRouted(false);
    plc.addTag(QStringLiteral("W"), PlcSimulator::Int, 2);
    QVERIFY(plc.start());
    TagHandle tag(plc_tag_create(attributes(plc, "micro800", 2, 2, "W"), 5000));
    QVERIFY(tag > 0);
    // Only the first element is set; the second keeps the zero read at creation, and the write
    // sends both.
    QCOMPARE(plc_tag_set_int16(tag, 0, 7), PLCTAG_STATUS_OK);
    plc.setFault(Fault::ErrorStatus, 1);
    QCOMPARE(plc_tag_write(tag, 5000), PLCTAG_ERR_REMOTE_ERR);
    QCOMPARE(plc.bytes(QStringLiteral("W")), hex("0000 0000"));
    // The refused write left the 7 in the local buffer, so the same write can be repeated without
    // setting the value again.
    QCOMPARE(plc_tag_write(tag, 5000), PLCTAG_STATUS_OK);
    QCOMPARE(plc.bytes(QStringLiteral("W")), hex("0700 0000"));
}

void tst_PlcTag::muteGatewayTimesOut()
{
    // The first use of a gateway waits up to its time-out, no longer: not
    // for the link's own attempt (5 s). The upper bound leaves a busy
    // machine room.
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("T"), PlcSimulator::Dint, 1);
    // Set before the start, so not even the registration is answered.
    plc.setFault(Fault::Mute);
    QVERIFY(plc.start());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(plc_tag_create(attributes(plc, "lgx", 4, 1, "T"), 1000), PLCTAG_ERR_TIMEOUT);
    const qint64 ms = clock.elapsed();
    // The lower bound shows that the call really waited for its 1000 ms, with a little room for
    // timer accuracy.
    QVERIFY2(ms >= 900 && ms < 3000, qPrintable(QString::number(ms)));
    // The controller did receive a registration, so the time-out came from its silence and not
    // from a failed connection.
    QCOMPARE(plc.registrations(), 1);
}

void tst_PlcTag::muteLinkTimesOutThenFailsAtOnce()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("T"), PlcSimulator::Dint, 1);
    plc.setDint(QStringLiteral("T"), 0, 5);
    QVERIFY(plc.start());
    TagHandle tag(plc_tag_create(attributes(plc, "lgx", 4, 1, "T"), 5000));
    QVERIFY(tag > 0);

    plc.setFault(Fault::Mute);
    // The controller's value moves on to 6, so the 5 found after the time-out shows that the tag
    // kept its old data.
    plc.setDint(QStringLiteral("T"), 0, 6);
    QElapsedTimer clock;
    clock.start();
    // With the session already open, the wait here is for the reply to a read, not for a
    // registration as in muteGatewayTimesOut.
    QCOMPARE(plc_tag_read(tag, 1500), PLCTAG_ERR_TIMEOUT);
    const qint64 ms = clock.elapsed();
    QVERIFY2(ms >= 1350 && ms < 3500, qPrintable(QString::number(ms)));
    QCOMPARE(plc_tag_get_int32(tag, 0), 5);

    // The link is known to be down now: calls fail at once, without
    // waiting for their time-outs.
    clock.restart();
    QCOMPARE(plc_tag_read(tag, 5000), PLCTAG_ERR_BAD_CONNECTION);
    QCOMPARE(plc_tag_write(tag, 5000), PLCTAG_ERR_BAD_CONNECTION);
    // Two calls that each waited out their 5000 ms would take 10 s, far above this limit.
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

    // Meanwhile the layer reopens it in the background.
    plc.clearFault();
    // The read is tried repeatedly because it fails at once until the link is back; the moment of
    // reopening is up to the layer.
    QVERIFY(tarntest::waitUntil([&] { return plc_tag_read(tag, 1000) == PLCTAG_STATUS_OK; }, 20000));
    QCOMPARE(plc_tag_get_int32(tag, 0), 6);
    // At least two, since the layer may have tried to register more than once while the controller
    // was mute.
    QVERIFY(plc.registrations() >= 2);
}

void tst_PlcTag::restartRegistersAnew()
{
    PlcSimulator plc(ownAddress());
    plc.setRouted(false);
    plc.addTag(QStringLiteral("T"), PlcSimulator::Sint, 1);
    QVERIFY(plc.start());
    TagHandle tag(plc_tag_create(attributes(plc, "micro800", 1, 1, "T"), 5000));
    QVERIFY(tag > 0);

    for (int round = 1; round <= 3; ++round) {
        // The restart ends the session that the tag was using. The single read below must
        // therefore find this out, register again and still succeed within its own time-out.
        plc.restart();
        plc.setBytes(QStringLiteral("T"), QByteArray(1, char(round)));
        QCOMPARE(plc_tag_read(tag, 5000), PLCTAG_STATUS_OK);
        // The value differs in every round, so one left over from the round before does not pass.
        QCOMPARE(plc_tag_get_int8(tag, 0), qint8(round));
        QCOMPARE(plc.registrations(), 1 + round);
    }
    // Each read named the session registered after the restart before it.
    QVector<quint32> sessions;
    for (const PlcSimulator::Request &r : plc.requests()) {
        if (r.command == PlcSimulator::SendRRData && !sessions.contains(r.session))
            sessions << r.session;
    }
    // One session from creation and one after each of the three restarts; a read sent under an old
    // session number would leave fewer.
    QCOMPARE(sessions.size(), 4);
}

void tst_PlcTag::refusedGatewayFailsAtOnceAndIsReopened()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("T"), PlcSimulator::Dint, 1);
    // Its address taken, it listens only later.
    plc.peer().setRefusing(true);
    QVERIFY(plc.start());
    const QByteArray text = attributes(plc, "lgx", 4, 1, "T");

    QElapsedTimer clock;
    clock.start();
    // The first call makes the attempt and reports that it was refused. The second finds the link
    // already known to be down, which has a different status.
    QCOMPARE(plc_tag_create(text, 5000), PLCTAG_ERR_BAD_GATEWAY);
    QCOMPARE(plc_tag_create(text, 5000), PLCTAG_ERR_BAD_CONNECTION);
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));

    // Once the controller listens, a later call finds the link reopened.
    plc.peer().setRefusing(false);
    int32_t handle = -1;
    QVERIFY(tarntest::waitUntil(
        [&] {
            // Tries that fail return a negative status and leave no tag, and the wait ends at the
            // first positive handle, so there is just one to destroy.
            handle = plc_tag_create(text, 5000);
            return handle > 0;
        },
        15000));
    // Wrapped only now, because the handle is not known until the wait has succeeded.
    TagHandle tag(handle);
    QCOMPARE(plc_tag_read(tag, 5000), PLCTAG_STATUS_OK);
}

void tst_PlcTag::operationsWithoutWaiting()
{
    PlcSimulator plc(ownAddress());
    plc.addTag(QStringLiteral("T"), PlcSimulator::Dint, 1);
    plc.setDint(QStringLiteral("T"), 0, 77);
    QVERIFY(plc.start());
    // A time-out of 0 returns a handle before the first read has finished. Its outcome has to be
    // taken from plc_tag_status, and the data is valid only once that is no longer pending.
    TagHandle tag(plc_tag_create(attributes(plc, "lgx", 4, 1, "T"), 0));
    QVERIFY(tag > 0);
    QVERIFY(tarntest::waitUntil([&] { return plc_tag_status(tag) != PLCTAG_STATUS_PENDING; }));
    QCOMPARE(plc_tag_status(tag), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_get_int32(tag, 0), 77);

    plc.setDint(QStringLiteral("T"), 0, 78);
    // PENDING is the normal answer of a read that does not wait, not a failure.
    QCOMPARE(plc_tag_read(tag, 0), PLCTAG_STATUS_PENDING);
    QVERIFY(tarntest::waitUntil([&] { return plc_tag_status(tag) != PLCTAG_STATUS_PENDING; }));
    QCOMPARE(plc_tag_status(tag), PLCTAG_STATUS_OK);
    QCOMPARE(plc_tag_get_int32(tag, 0), 78);

    // A tag destroyed while its read waits on a mute controller.
    plc.setFault(Fault::Mute);
    QCOMPARE(plc_tag_read(tag, 0), PLCTAG_STATUS_PENDING);
    // A tag has one operation at a time: a second read is refused while the first is outstanding,
    // not queued.
    QCOMPARE(plc_tag_read(tag, 0), PLCTAG_ERR_BUSY);
    // Destroying must succeed in spite of the outstanding read, which the mute controller will not
    // complete.
    QCOMPARE(plc_tag_destroy(tag.handle), PLCTAG_STATUS_OK);
    // Keeps the destructor of TagHandle from destroying the same handle a second time.
    tag.handle = -1;
}

// Gives the tests an application object without needing a display.
QTEST_GUILESS_MAIN(tst_PlcTag)
#include "tst_plctag.moc"
