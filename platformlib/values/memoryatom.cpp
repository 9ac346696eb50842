/*
 * Stores go through the heap under the write lock and are then announced by signal, while reads
 * are passed to the heap, which locks for itself. src is not stored; it only travels with the
 * signal. The lock is not recursive, so a thread holding it through lockForWrite() must not call
 * the storing or reading methods: it would wait for itself.
 */
#include "memoryatom.h"

#include <QMetaMethod>

MemoryAtom::MemoryAtom(QObject *parent) : QObject(parent)
{
    m_heap.m_lock = &m_lock;
}

MemoryAtom::~MemoryAtom() = default;

int MemoryAtom::insertVariant(int index, QVariant value, QVariant src)
{
    m_lock.lockForWrite();
    const bool stored = m_heap.insertVariant(index, value);
    // Released before the signal, as a directly connected slot that reads this atom would
    // otherwise block its own thread.
    m_lock.unlock();
    if (!stored)
        return 0;
    static const QMetaMethod signal = QMetaMethod::fromSignal(&MemoryAtom::SignalUpdateHasOccured);
    if (isSignalConnected(signal))
        emit SignalUpdateHasOccured(static_cast<qint16>(index), 1, src);
    return 1;
}

int MemoryAtom::insertArray(int index, const ZentVArray &values, QVariant src)
{
    m_lock.lockForWrite();
    const bool stored = m_heap.insertArray(index, values);
    m_lock.unlock();
    if (!stored)
        return 0;
    static const QMetaMethod signal = QMetaMethod::fromSignal(&MemoryAtom::SignalUpdateHasOccured);
    if (isSignalConnected(signal))
        emit SignalUpdateHasOccured(static_cast<qint16>(index), static_cast<qint16>(values.size()), src);
    return values.size();
}

bool MemoryAtom::resetArray(const ZentVArray &values, QVariant src)
{
    // Tested before clear(), so an array that is too large leaves the old content standing.
    if (!MemoryHeap::fits(0, values.size()))
        return false;
    m_lock.lockForWrite();
    m_heap.clear();
    m_heap.insertArray(0, values);
    m_lock.unlock();
    static const QMetaMethod signal = QMetaMethod::fromSignal(&MemoryAtom::SignalDataResetHasOccured);
    if (isSignalConnected(signal))
        emit SignalDataResetHasOccured(static_cast<qint16>(values.size()), src);
    return true;
}

ZentVArray MemoryAtom::readArray(int start, int count)
{
    return m_heap.readArray(start, count);
}

int MemoryAtom::size()
{
    return m_heap.size();
}
