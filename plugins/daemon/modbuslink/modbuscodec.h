#pragma once
// Values of a Modbus block and the registers or bits that carry them, both
// ways. Pure functions, shared by the Modbus client and server plugins.
//
// What a value is follows from the block's kind and its "DATATYPE" text:
//   coils, discrete inputs           one bit a value, int 0 or 1
//   registers, without "32"          one register a value, int: signed, or
//                                    0 to 65535 when the text holds "UINT"
//   registers, with "32"             two registers a value: float with
//                                    "FLOAT", unsigned int with "UINT", else int
// "32" is looked for as written, "FLOAT" and "UINT" in the upper-case text.
//
// Word and byte order of a 32-bit value whose bytes are A B C D (A the most
// significant), registers written high byte first:
//   littleEndian byteSwap   first   second
//   false        false      A B     C D
//   false        true       B A     D C
//   true         false      D C     B A
//   true         true       C D     A B
#include <QModbusDataUnit>
#include <QString>
#include <QVariant>
#include <QVector>

namespace modbuslink {

enum class ValueKind { Bit, Signed16, Unsigned16, Float32, Unsigned32, Signed32 };

struct WordOrder
{
    bool littleEndian = false;
    bool byteSwap = false;
};

// The kind of the values of a block of that register type and "DATATYPE".
ValueKind valueKind(QModbusDataUnit::RegisterType type, const QString &datatype);
// The same for a server block, which is always holding registers.
inline ValueKind registerValueKind(const QString &datatype)
{
    return valueKind(QModbusDataUnit::HoldingRegisters, datatype);
}
// Registers or bits one value takes: 2 for 32-bit kinds, else 1.
int unitsPerValue(ValueKind kind);

// The two registers of a 32-bit pattern in the given order.
void splitPattern(quint32 pattern, WordOrder order, quint16 &first, quint16 &second);
// The 32-bit pattern of two registers in the given order.
quint32 joinPattern(quint16 first, quint16 second, WordOrder order);

// The value that registers (or bits) from index unitIndex stand for. The
// caller makes sure that unitsPerValue(kind) units are there.
QVariant decodeValue(const QVector<quint16> &units, int unitIndex, ValueKind kind, WordOrder order);
// Up to count values from the units; as many as the units hold in full.
QVector<QVariant> decodeValues(const QVector<quint16> &units, int count, ValueKind kind, WordOrder order);

// The units of one value, appended to out: a bit is 1 when the value as an
// integer is above 0; a 16-bit register takes the low 16 bits of the value as
// an integer; a 32-bit value is the integer's low 32 bits, or the IEEE 754
// bits of the value as a float for "FLOAT".
void encodeValue(const QVariant &value, ValueKind kind, WordOrder order, QVector<quint16> &out);
QVector<quint16> encodeValues(const QVector<QVariant> &values, ValueKind kind, WordOrder order);

} // namespace modbuslink
