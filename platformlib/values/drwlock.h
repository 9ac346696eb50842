#pragma once
#include "recursivelock.h"

// One value under its own recursive read-write lock: every read and write is
// one locked step. Readers run in parallel; the holding thread may read or
// write again.
template <class T>
class DRWLock
{
public:
    DRWLock() : Value() {}
    DRWLock(T value) : Value(value) {}
    DRWLock(const DRWLock &) = delete;
    DRWLock &operator=(const DRWLock &) = delete;

    const T value() const
    {
        classLock.lockForRead();
        const T copy = Value;
        classLock.unlock();
        return copy;
    }

    T operator=(const T &value)
    {
        classLock.lockForWrite();
        Value = value;
        classLock.unlock();
        return value;
    }

    mutable RecursiveLock classLock;
    T Value;
};
