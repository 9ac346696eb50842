/*
 * Keeps a growing array of values and copies or lends ranges of it. Reads and size() take the lock
 * when one is set; stores and clear() take none and rely on the caller, as MemoryAtom does, to
 * hold it for writing. The static converters work on their arguments alone.
 */
#include "memoryheap.h"

MemoryHeap::~MemoryHeap() = default;

bool MemoryHeap::fits(int index, int count)
{
    // The subtraction cannot overflow as index + count could. With index 32767 a count of 1 passes
    // (1 <= 1) and 2 fails.
    return index >= 0 && count >= 0 && index < MaxSize && count <= MaxSize - index;
}

int MemoryHeap::size() const
{
    if (!m_lock)
        return m_values.size();
    QReadLocker locker(m_lock);
    return m_values.size();
}

void MemoryHeap::lendArray(int start, int count, const std::function<void(const QVariant *, int)> &use) const
{
    if (m_lock)
        m_lock->lockForRead();
    int end = start;
    if (start >= 0 && start < m_values.size() && count >= 0) {
        end = m_values.size();
        // With 10 values and start 7, count 2 ends at 9, while count 5 or 0 leaves the end at 10.
        if (count > 0 && count < end - start)
            end = start + count;
    }
    // Called even when nothing matches, with nullptr and 0. The pointer is good only until use
    // returns.
    use(end > start ? m_values.constData() + start : nullptr, end - start);
    if (m_lock)
        m_lock->unlock();
}

ZentVArray MemoryHeap::readArray(int start, int count) const
{
    ZentVArray out;
    if (m_lock)
        m_lock->lockForRead();
    if (start >= 0 && start < m_values.size() && count >= 0) {
        int end = m_values.size();
        if (count > 0 && count < end - start)
            end = start + count;
        // Numbers are copied as plain bytes.
        out.resize(end - start);
        ZentVArray::copyOver(out.data(), m_values.constData() + start, end - start);
    }
    if (m_lock)
        m_lock->unlock();
    return out;
}

bool MemoryHeap::insertVariant(int index, const QVariant &value)
{
    if (!fits(index, 1))
        return false;
    // A gap is filled with invalid values: index 5 in a heap of 2 makes 6, with 2 to 4 invalid.
    if (index >= m_values.size())
        m_values.resize(index + 1);
    m_values[index] = value;
    return true;
}

bool MemoryHeap::insertVariant(int index, QVariant &value)
{
    // The cast selects the const overload; without it this method would call itself forever.
    return insertVariant(index, static_cast<const QVariant &>(value));
}

bool MemoryHeap::insertArray(int index, const ZentVArray &values)
{
    return insertArray(index, values.constData(), values.size());
}

bool MemoryHeap::insertArray(int index, const QVariant *values, int count)
{
    if (!fits(index, count))
        return false;
    // Old values from end on stay. The source must not point into this heap, since resize() may
    // move its storage.
    const int end = index + count;
    if (end > m_values.size())
        m_values.resize(end);
    ZentVArray::copyOver(m_values.data() + index, values, count);
    return true;
}

void MemoryHeap::clear()
{
    m_values.clear();
}

QStringList MemoryHeap::toQStringList(const ZentVArray &values)
{
    QStringList out;
    out.reserve(values.size());
    for (const QVariant &v : values)
        out.append(v.toString());
    return out;
}

ZentList MemoryHeap::toZentList(const ZentVArray &values)
{
    ZentList out;
    out.reserve(values.size());
    for (const QVariant &v : values)
        out.append(v);
    return out;
}

ZentVArray MemoryHeap::toZentVArray(const QStringList &values)
{
    ZentVArray out;
    out.reserve(values.size());
    for (const QString &s : values)
        out.append(QVariant(s));
    return out;
}

ZentVArray MemoryHeap::toZentVArray(const ZentList &values)
{
    ZentVArray out;
    out.reserve(values.size());
    for (const QVariant &v : values)
        out.append(v);
    return out;
}

ZentVArray MemoryHeap::toOffest(ZentVArray &values, int first, int count)
{
    ZentVArray out;
    // Unlike in readArray(), a count of 0 gives nothing here.
    if (first < 0 || count <= 0 || first >= values.size())
        return out;
    const int end = qMin(values.size(), first + count);
    out.reserve(end - first);
    for (int i = first; i < end; ++i)
        out.append(values.at(i));
    return out;
}
