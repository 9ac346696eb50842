/*
 * Cuts a client's byte stream into commands, however the bytes are split between calls. feed
 * collects a line in m_line and at its line feed calls completeLine, which either keeps a
 * backslash piece in m_gathered or appends an item. This state carries over between calls, so each
 * connection needs its own framer.
 */
#include "lineframer.h"

namespace pandrel {

QVector<LineFramer::Item> LineFramer::feed(const QByteArray &bytes)
{
    QVector<Item> out;
    int from = 0;
    while (from < bytes.size()) {
        const int lf = bytes.indexOf('\n', from);
        const int end = lf < 0 ? bytes.size() : lf;
        if (!m_discarding) {
            const int length = end - from;
            // Tested before the append, so m_line never grows past the limit; a line of exactly
            // 65536 bytes still passes.
            if (m_line.size() + length > MaxCommandBytes) {
                // Too long already: keep nothing more of this line.
                m_discarding = true;
                m_line.clear();
                m_line.squeeze();
            } else {
                m_line.append(bytes.constData() + from, length);
            }
        }
        if (lf < 0)
            break;
        completeLine(out);
        from = lf + 1;
    }
    return out;
}

void LineFramer::completeLine(QVector<Item> &out)
{
    const auto overlong = [&] {
        m_gathered.clear();
        m_gathered.squeeze();
        m_expectingMore = false;
        Item item;
        item.kind = Item::Overlong;
        out.append(item);
    };

    // Reported at the line feed, so a long line gives one item however many reads it took.
    if (m_discarding) {
        m_discarding = false;
        overlong();
        return;
    }
    QByteArray line;
    line.swap(m_line);

    const int backslash = line.indexOf('\\');
    if (backslash >= 0) {
        if (m_gathered.size() + backslash > MaxCommandBytes) {
            overlong();
            return;
        }
        // "NOTIFY,a\" followed by ",b" becomes "NOTIFY,a,b".
        m_gathered.append(line.constData(), backslash);
        m_expectingMore = true;
        return;
    }

    QByteArray command;
    if (m_expectingMore) {
        if (m_gathered.size() + line.size() > MaxCommandBytes) {
            overlong();
            return;
        }
        command = m_gathered + line;
        m_gathered.clear();
        m_expectingMore = false;
    } else {
        command = line;
    }
    // Decoded only when complete, so a character split between two reads stays whole.
    QString text = QString::fromUtf8(command);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    Item item;
    item.text = text;
    out.append(item);
}

} // namespace pandrel
