/*
 * Converts between QVariant values and the 16-bit units of a Modbus block. valueKind() chooses the
 * kind, unitsPerValue() gives the stride, and the decode and encode functions switch on the kind:
 * one-unit kinds return inside the switch, 32-bit kinds go on to the join or split step below it.
 * Splitting and joining with the same WordOrder undo each other, so both directions must be
 * changed together.
 */
#include "modbuscodec.h"

#include <cstring>

namespace modbuslink {

namespace {

quint16 swapBytes(quint16 word)
{
    return quint16((word << 8) | (word >> 8));
}

quint32 reverseBytes(quint32 v)
{
    return ((v & 0x000000FFu) << 24) | ((v & 0x0000FF00u) << 8) | ((v & 0x00FF0000u) >> 8)
           | ((v & 0xFF000000u) >> 24);
}

bool isRegisterType(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::InputRegisters || type == QModbusDataUnit::HoldingRegisters;
}

} // namespace

ValueKind valueKind(QModbusDataUnit::RegisterType type, const QString &datatype)
{
    if (!isRegisterType(type))
        return ValueKind::Bit;
    const QString upper = datatype.toUpper();
    // Without "32" the text "FLOAT" has no effect: such a block, like one with an empty text,
    // holds signed 16-bit values.
    if (datatype.contains(QLatin1String("32"))) {
        if (upper.contains(QLatin1String("FLOAT")))
            return ValueKind::Float32;
        if (upper.contains(QLatin1String("UINT")))
            return ValueKind::Unsigned32;
        return ValueKind::Signed32;
    }
    return upper.contains(QLatin1String("UINT")) ? ValueKind::Unsigned16 : ValueKind::Signed16;
}

int unitsPerValue(ValueKind kind)
{
    switch (kind) {
    case ValueKind::Float32:
    case ValueKind::Unsigned32:
    case ValueKind::Signed32:
        return 2;
    case ValueKind::Bit:
    case ValueKind::Signed16:
    case ValueKind::Unsigned16:
        break;
    }
    return 1;
}

void splitPattern(quint32 pattern, WordOrder order, quint16 &first, quint16 &second)
{
    // With both flags set, 0x11223344 is reversed to 0x44332211, cut into 0x4433 and 0x2211, and
    // swapped to 0x3344 and 0x1122.
    const quint32 p = order.littleEndian ? reverseBytes(pattern) : pattern;
    first = quint16(p >> 16);
    second = quint16(p & 0xFFFFu);
    if (order.byteSwap) {
        first = swapBytes(first);
        second = swapBytes(second);
    }
}

// Each step is its own inverse, so the flags that split a pattern also rebuild it: 0x3344 and
// 0x1122 with both flags give 0x11223344 again.
quint32 joinPattern(quint16 first, quint16 second, WordOrder order)
{
    if (order.byteSwap) {
        first = swapBytes(first);
        second = swapBytes(second);
    }
    const quint32 p = (quint32(first) << 16) | second;
    return order.littleEndian ? reverseBytes(p) : p;
}

QVariant decodeValue(const QVector<quint16> &units, int unitIndex, ValueKind kind, WordOrder order)
{
    const quint16 u = units.at(unitIndex);
    switch (kind) {
    case ValueKind::Bit:
        return QVariant(int(u != 0));
    case ValueKind::Signed16:
        // The cast through qint16 brings the sign back: 0xFFFE becomes -2, not 65534.
        return QVariant(int(qint16(u)));
    case ValueKind::Unsigned16:
        return QVariant(int(u));
    case ValueKind::Float32:
    case ValueKind::Unsigned32:
    case ValueKind::Signed32:
        break;
    }
    const quint32 pattern = joinPattern(u, units.at(unitIndex + 1), order);
    if (kind == ValueKind::Float32) {
        float f;
        // Copies the bits unchanged; a cast would convert the pattern's integer value to a float
        // instead.
        std::memcpy(&f, &pattern, sizeof f);
        return QVariant(f);
    }
    if (kind == ValueKind::Unsigned32)
        return QVariant(uint(pattern));
    return QVariant(int(qint32(pattern)));
}

QVector<QVariant> decodeValues(const QVector<quint16> &units, int count, ValueKind kind, WordOrder order)
{
    const int per = unitsPerValue(kind);
    QVector<QVariant> out;
    // A value cut off at the end is left out: 5 units of a 32-bit kind give 2 values even when
    // count is 3.
    for (int i = 0; i < count && (i + 1) * per <= units.size(); ++i)
        out.append(decodeValue(units, i * per, kind, order));
    return out;
}

void encodeValue(const QVariant &value, ValueKind kind, WordOrder order, QVector<quint16> &out)
{
    switch (kind) {
    case ValueKind::Bit:
        out.append(value.toInt() > 0 ? 1 : 0);
        return;
    case ValueKind::Signed16:
    case ValueKind::Unsigned16:
        // Signed and unsigned share this step, since -1 and 65535 both give 0xFFFF. Larger values
        // wrap without a report: 70000 is stored as 4464.
        out.append(quint16(value.toLongLong() & 0xFFFF));
        return;
    case ValueKind::Float32:
    case ValueKind::Unsigned32:
    case ValueKind::Signed32:
        break;
    }
    quint32 pattern;
    if (kind == ValueKind::Float32) {
        const float f = value.toFloat();
        std::memcpy(&pattern, &f, sizeof pattern);
    } else {
        pattern = quint32(value.toLongLong() & 0xFFFFFFFFll);
    }
    quint16 first;
    quint16 second;
    splitPattern(pattern, order, first, second);
    out.append(first);
    out.append(second);
}

QVector<quint16> encodeValues(const QVector<QVariant> &values, ValueKind kind, WordOrder order)
{
    QVector<quint16> out;
    out.reserve(values.size() * unitsPerValue(kind));
    for (const QVariant &v : values)
        encodeValue(v, kind, order, out);
    return out;
}

} // namespace modbuslink
