#pragma once
#include "platform_global.h"

#include <QByteArray>
#include <QString>

namespace QXX {

// Splits the byte stream of a QNX bridge connection into payloads. Each frame
// is a signed 32-bit little-endian payload length followed by the payload.
// A length is checked as soon as its four bytes are in, before anything is
// kept for the payload: a negative length or one above MaxPayload leaves the
// stream without a frame boundary, so the reader stops with Error and the
// connection has to be dropped. An empty frame (length 0) is skipped.
class PLATFORM_EXPORT QnxFrameReader
{
public:
    // The largest payload accepted (16 MiB): far above the largest update a
    // publication can produce with ordinary texts.
    static constexpr qint32 MaxPayload = 16 * 1024 * 1024;

    enum Status { NeedMore, Frame, Error };

    void append(const QByteArray &bytes);
    void append(const char *data, int size);
    // The next whole payload, in order. NeedMore when no whole frame is
    // buffered yet; Error (sticky until clear()) when the stream is broken.
    Status next(QByteArray *payload);
    void clear();
    QString errorString() const { return m_error; }
    // Bytes buffered and not yet taken.
    int buffered() const { return m_buffer.size() - m_pos; }

private:
    QByteArray m_buffer;
    int m_pos = 0;
    qint32 m_pending = -1; // payload length of the frame being read, -1 when none
    QString m_error;
};

} // namespace QXX
