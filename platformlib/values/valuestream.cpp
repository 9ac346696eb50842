/*
 * Turns a value array into one byte string and back. ConvertToStream() writes a format byte, a
 * 32-bit count and the elements through ValueCodec; both readers go through readInto() and
 * readStream(), which hands over elements one by one until the count is reached or one cannot be
 * read.
 */
#include "valuestream.h"

#include "valuecodec.h"

namespace {

// Calls add(value) for each complete element of the stream.
template <class Add>
void readStream(const QByteArray &bytes, int &count, Add add)
{
    count = 0;
    tarn::ByteReader in(bytes);
    quint8 format = 0;
    quint32 n = 0;
    if (!in.u8(format) || format != algo::vmath::ValueStreamFormat || !in.u32(n) || !in.fits(n, 1))
        return;
    count = int(n);
    for (quint32 i = 0; i < n; ++i) {
        QVariant v;
        if (!tarn::ValueCodec::read(in, v))
            return;
        add(v);
    }
}

} // namespace

namespace algo {
namespace vmath {

QByteArray ConvertToStream(const ZentVArray &values)
{
    tarn::ByteWriter out;
    out.u8(ValueStreamFormat);
    out.u32(quint32(values.size()));
    for (const QVariant &v : values)
        tarn::ValueCodec::write(out, v);
    return out.take();
}

namespace {
// Both readers fill their container the same way.
template <class Container>
Container readInto(const QByteArray &bytes)
{
    Container values;
    int count;
    // count is captured by reference, since readStream() sets it only after checking the header,
    // just before the first element arrives.
    readStream(bytes, count, [&](const QVariant &v) {
        if (values.isEmpty())
            values.reserve(count);
        values.append(v);
    });
    return values;
}
} // namespace

ZentVArray ConvertToZentVArray(const QByteArray &bytes)
{
    return readInto<ZentVArray>(bytes);
}

QVariantList ConvertToQVariantList(const QByteArray &bytes)
{
    return readInto<QVariantList>(bytes);
}

} // namespace vmath
} // namespace algo
