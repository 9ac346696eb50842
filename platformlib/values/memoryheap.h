#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QReadWriteLock>
#include <QStringList>
#include <QVector>

#include <functional>

// The indexed values of one publication. Its MemoryAtom holds the lock: stores
// happen under the atom's write lock, and readArray() and size() take it for
// reading themselves, so a reader never sees a write half done.
class PLATFORM_EXPORT MemoryHeap
{
public:
    // The highest number of values a publication holds; notifications carry
    // index and count as 16-bit numbers.
    static constexpr int MaxSize = 32768;

    MemoryHeap() = default;
    virtual ~MemoryHeap();

    // A copy of count values from start; count 0 reads every value from start.
    // Fewer values (or none) when the heap is shorter.
    virtual ZentVArray readArray(int start, int count) const;
    ZentVArray read(int start, int count) const { return readArray(start, count); }
    // The same values as readArray(start, count), lent to use(values, n)
    // under the read lock instead of copied: use must not write to the heap.
    void lendArray(int start, int count, const std::function<void(const QVariant *, int)> &use) const;

    // Store one value, or the values at index, index+1, ...; the heap grows as
    // needed. Return false (storing nothing) when a value would fall outside
    // 0..MaxSize-1.
    bool insertVariant(int index, QVariant &value);
    bool insertVariant(int index, const QVariant &value);
    bool insertArray(int index, const ZentVArray &values);
    bool insertArray(int index, const QVariant *values, int count);
    void clear();
    int size() const;

    static bool fits(int index, int count);

    static QStringList toQStringList(const ZentVArray &values);
    static ZentList toZentList(const ZentVArray &values);
    static ZentVArray toZentVArray(const QStringList &values);
    static ZentVArray toZentVArray(const ZentList &values);
    // The count values of values from index first (fewer when it is shorter).
    static ZentVArray toOffest(ZentVArray &values, int first, int count);

private:
    friend class MemoryAtom;
    QReadWriteLock *m_lock = nullptr;
    QVector<QVariant> m_values;
};
