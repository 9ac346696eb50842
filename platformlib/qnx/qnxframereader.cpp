/*
 * Bytes collected by append() leave through next(), which a caller repeats until it stops
 * returning Frame. Length and payload are consumed in two steps, with m_pending carrying the
 * length between calls, so a frame may arrive split at any byte. After a bad length, both methods
 * do nothing until clear().
 */
#include "qnxframereader.h"

#include <QtEndian>

namespace QXX {

void QnxFrameReader::append(const QByteArray &bytes)
{
    append(bytes.constData(), bytes.size());
}

void QnxFrameReader::append(const char *data, int size)
{
    if (!m_error.isEmpty() || size <= 0)
        return;
    // Drop what was already taken before the buffer grows again.
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        // With 10 bytes buffered and m_pos at 6, 4 bytes move to the front; waiting for half keeps
        // small reads from shifting a large remainder each time.
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

QnxFrameReader::Status QnxFrameReader::next(QByteArray *payload)
{
    if (!m_error.isEmpty())
        return Error;
    for (;;) {
        if (m_pending < 0) {
            if (buffered() < 4)
                return NeedMore;
            const qint32 length = qFromLittleEndian<qint32>(m_buffer.constData() + m_pos);
            if (length < 0 || length > MaxPayload) {
                m_error = QStringLiteral("frame length %1 outside 0..%2").arg(length).arg(MaxPayload);
                m_buffer.clear();
                m_pos = 0;
                return Error;
            }
            m_pos += 4;
            // Kept across calls: after a length of 5 and only 2 payload bytes, the next call
            // resumes here without reading a second length.
            m_pending = length;
        }
        if (buffered() < m_pending)
            return NeedMore;
        const qint32 length = m_pending;
        m_pending = -1;
        if (length == 0)
            continue;
        *payload = m_buffer.mid(m_pos, length);
        m_pos += length;
        if (m_pos == m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
        }
        return Frame;
    }
}

void QnxFrameReader::clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_pending = -1;
    m_error.clear();
}

} // namespace QXX
