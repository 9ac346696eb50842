#pragma once
// The one typed encoding of values: a type tag and the value's bytes. Value
// streams (trend rows), peer-link frames and retention files all carry their
// values in it, so a value keeps its type on every way it travels or is kept.
// The tags and their bytes are those of docs/valuestream.md; they are stored
// and spoken to peers, so they never change.
#include "bytecodec.h"
#include "platform_global.h"
#include "zentvarray.h"

#include <QVariant>

namespace tarn {
namespace ValueCodec {

// Element type tags. Stored: never change or reuse one.
enum Tag : quint8 {
    TagInvalid = 0,
    TagBool = 1,
    TagInt = 2,
    TagUInt = 3,
    TagLongLong = 4,
    TagULongLong = 5,
    TagDouble = 6,
    TagFloat = 7,
    TagShort = 8,
    TagUShort = 9,
    TagSChar = 10,
    TagUChar = 11,
    TagChar = 12,
    TagLong = 13,
    TagULong = 14,
    TagQChar = 15,
    TagString = 20,
    TagByteArray = 21,
    TagDateTime = 22,
    TagDate = 23,
    TagTime = 24,
    TagStringList = 30,
    TagList = 31,
    TagMap = 32,
};

// Lists and maps nest at most this deep; deeper ones are written as text.
constexpr int MaxDepth = 16;

// One value: its tag and its bytes. A value of another type goes as its text
// (or as an invalid value when it has none). Big-endian writers only.
PLATFORM_EXPORT void write(ByteWriter &out, const QVariant &value);
// One value; false, with the reason in the reader, when the bytes do not
// hold one (unknown tag, cut short, a count beyond the bytes left).
PLATFORM_EXPORT bool read(ByteReader &in, QVariant &value);
// Passes over one value as read() would read it, accepting and refusing
// exactly what read() does, without making the value.
PLATFORM_EXPORT bool skip(ByteReader &in);

// A value array as peer frames and retention files carry it: a u16 count
// (at most 32768, the size of a publication) and the values.
PLATFORM_EXPORT void writeArray(ByteWriter &out, const ZentVArray &values);
PLATFORM_EXPORT void writeArray(ByteWriter &out, const QVariant *values, int count);
PLATFORM_EXPORT bool readArray(ByteReader &in, ZentVArray &values);
// Passes over an array as readArray() would read it; count: its size.
PLATFORM_EXPORT bool skipArray(ByteReader &in, int *count = nullptr);

// A text: u32 byte length of its UTF-16 code units (0xFFFFFFFF for a null
// text), then the units.
PLATFORM_EXPORT void writeText(ByteWriter &out, const QString &text);
PLATFORM_EXPORT bool readText(ByteReader &in, QString &text);
PLATFORM_EXPORT bool skipText(ByteReader &in);

} // namespace ValueCodec
} // namespace tarn
