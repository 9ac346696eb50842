#pragma once
#include <QMutex>

// One value under its own mutex. The holding thread may not take it again.
template <class T>
class DLock
{
public:
    DLock() : Value() {}
    DLock(T value) : Value(value) {}
    DLock(const DLock &) = delete;
    DLock &operator=(const DLock &) = delete;

    const T value() const
    {
        QMutexLocker locker(&classLock);
        const T copy = Value;
        return copy;
    }

    T operator=(const T &value)
    {
        QMutexLocker locker(&classLock);
        Value = value;
        const T copy = Value;
        return copy;
    }

    mutable QMutex classLock;
    T Value;
};
