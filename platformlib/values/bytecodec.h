#pragma once
// Bounded byte reading and writing for every codec of the core library: peer
// frames, retention files, value streams, QNX frames and Resident table files.
// Numbers are big-endian unless the codec says otherwise.
//
// ByteReader never reads past its data and never trusts a count: a read that
// does not fit fails, and so does every read after it (the error is sticky,
// and the first reason is kept for the caller's message).
#include "platform_global.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <type_traits>

namespace tarn {

enum class ByteOrder { BigEndian, LittleEndian };

class PLATFORM_EXPORT ByteWriter
{
public:
    explicit ByteWriter(ByteOrder order = ByteOrder::BigEndian) : m_order(order) {}

    template <class T>
    void put(T value)
    {
        static_assert(std::is_integral<T>::value, "integers only; put64/put32 for reals");
        char buffer[sizeof(T)];
        if (m_order == ByteOrder::BigEndian)
            qToBigEndian(value, buffer);
        else
            qToLittleEndian(value, buffer);
        m_data.append(buffer, int(sizeof(T)));
    }
    void u8(quint8 v) { put(v); }
    void u16(quint16 v) { put(v); }
    void u32(quint32 v) { put(v); }
    void u64(quint64 v) { put(v); }
    // IEEE 754 binary64 and binary32.
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(bits);
    }
    void f32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, sizeof bits);
        put(bits);
    }
    // Appends size bytes for the caller to fill and returns where they are;
    // valid until the next write.
    char *extend(int size)
    {
        const int at = m_data.size();
        m_data.resize(at + size);
        return m_data.data() + at;
    }
    // Overwrites 4 bytes at a position already written.
    void patch32(int at, quint32 v)
    {
        char *p = m_data.data() + at;
        if (m_order == ByteOrder::BigEndian)
            qToBigEndian(v, p);
        else
            qToLittleEndian(v, p);
    }
    void raw(const QByteArray &bytes) { m_data.append(bytes); }
    void raw(const char *bytes, int size) { m_data.append(bytes, size); }

    int size() const { return m_data.size(); }
    ByteOrder order() const { return m_order; }
    const QByteArray &data() const { return m_data; }
    QByteArray take() { return std::move(m_data); }
    void reserve(int size) { m_data.reserve(size); }
    int capacity() const { return m_data.capacity(); }
    // Drops what was written from size on; room reserved stays.
    void truncate(int size) { m_data.truncate(size); }

private:
    ByteOrder m_order;
    QByteArray m_data;
};

class PLATFORM_EXPORT ByteReader
{
public:
    explicit ByteReader(const QByteArray &data, ByteOrder order = ByteOrder::BigEndian)
        : m_data(data), m_order(order)
    {
    }

    template <class T>
    bool get(T &value)
    {
        static_assert(std::is_integral<T>::value, "integers only; f64/f32 for reals");
        if (!ok())
            return false;
        if (remaining() < qint64(sizeof(T)))
            return fail(QStringLiteral("truncated"));
        const char *at = m_data.constData() + m_pos;
        value = m_order == ByteOrder::BigEndian ? qFromBigEndian<T>(at) : qFromLittleEndian<T>(at);
        m_pos += int(sizeof(T));
        return true;
    }
    bool u8(quint8 &v) { return get(v); }
    bool u16(quint16 &v) { return get(v); }
    bool u32(quint32 &v) { return get(v); }
    bool u64(quint64 &v) { return get(v); }
    bool f64(double &v)
    {
        quint64 bits = 0;
        if (!get(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    bool f32(float &v)
    {
        quint32 bits = 0;
        if (!get(bits))
            return false;
        std::memcpy(&v, &bits, sizeof v);
        return true;
    }
    // size raw bytes.
    bool raw(qint64 size, QByteArray &out)
    {
        if (!ok())
            return false;
        if (size < 0 || size > remaining())
            return fail(QStringLiteral("truncated"));
        out = m_data.mid(m_pos, int(size));
        m_pos += int(size);
        return true;
    }
    bool skip(qint64 size)
    {
        if (!ok())
            return false;
        if (size < 0 || size > remaining())
            return fail(QStringLiteral("truncated"));
        m_pos += int(size);
        return true;
    }
    // A count of items, each at least minItemSize bytes long: fails unless
    // that many items can fit in what is left, before anyone reserves room
    // for them.
    bool fits(quint64 count, int minItemSize)
    {
        if (!ok())
            return false;
        if (count * quint64(minItemSize) > quint64(remaining()))
            return fail(QStringLiteral("count %1 beyond the bytes left").arg(count));
        return true;
    }

    // The next size bytes, or null when fewer are left; nothing is read.
    const char *peek(qint64 size) const
    {
        return ok() && size >= 0 && size <= remaining() ? m_data.constData() + m_pos : nullptr;
    }
    qint64 remaining() const { return m_data.size() - m_pos; }
    bool atEnd() const { return m_pos == m_data.size(); }
    ByteOrder order() const { return m_order; }
    int position() const { return m_pos; }
    // The bytes not read yet, without a copy.
    QByteArray rest() const { return QByteArray::fromRawData(m_data.constData() + m_pos, m_data.size() - m_pos); }

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // Marks the reading as failed; the first reason stays. Returns false.
    bool fail(const QString &why)
    {
        if (m_error.isEmpty())
            m_error = why.isEmpty() ? QStringLiteral("failed") : why;
        return false;
    }

private:
    const QByteArray m_data; // shares the caller's bytes
    ByteOrder m_order;
    int m_pos = 0;
    QString m_error;
};

} // namespace tarn
