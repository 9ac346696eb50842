#pragma once
#include "memoryheap.h"
#include "platform_global.h"

#include <QObject>
#include <QReadWriteLock>

// The storage of one publication: its values under a read-write lock. The
// lock is held only while values are stored or copied; change signals are
// emitted after it is released, in the writer's thread.
class PLATFORM_EXPORT MemoryAtom : public QObject
{
    Q_OBJECT
public:
    explicit MemoryAtom(QObject *parent = nullptr);
    ~MemoryAtom() override;

    void lockForWrite() { m_lock.lockForWrite(); }
    void lockForRead() { m_lock.lockForRead(); }
    void unlock() { m_lock.unlock(); }

    // Store one value; returns 1, or 0 when index lies outside the values a
    // publication can hold (nothing is stored or signalled then).
    int insertVariant(int index, QVariant value, QVariant src);
    // Store values from index on; returns the number stored, 0 when the values
    // would not fit (nothing is stored or signalled then).
    int insertArray(int index, const ZentVArray &values, QVariant src);
    // Replace the whole content. Returns false when the array is too large.
    bool resetArray(const ZentVArray &values, QVariant src);

    // A locked copy of count values from start (count 0: all from start).
    ZentVArray readArray(int start, int count);
    // The same values lent to use(values, n) under the read lock, not copied.
    void lendArray(int start, int count, const std::function<void(const QVariant *, int)> &use)
    {
        m_heap.lendArray(start, count, use);
    }
    int size();
    MemoryHeap *getMemoryHeap() { return &m_heap; }

signals:
    void SignalUpdateHasOccured(qint16 index, qint16 count, QVariant src);
    void SignalDataResetHasOccured(qint16 size, QVariant src);

private:
    QReadWriteLock m_lock;
    MemoryHeap m_heap;
};
