#pragma once
#include <QReadWriteLock>
#include <QThread>

#include <atomic>

// A read-write lock that one thread may take again while it holds it: for
// reading again while it reads, and for reading or writing again while it
// writes. (Taking it for writing while the same thread only reads would wait
// for itself; holders do not do that.)
class RecursiveLock : public QReadWriteLock
{
public:
    RecursiveLock() : QReadWriteLock(QReadWriteLock::Recursive) {}
    ~RecursiveLock() = default;

    void lockForRead()
    {
        if (ownedHere()) {
            ++m_writeDepth;
            return;
        }
        QReadWriteLock::lockForRead();
    }

    void lockForWrite()
    {
        if (ownedHere()) {
            ++m_writeDepth;
            return;
        }
        QReadWriteLock::lockForWrite();
        m_writer.store(QThread::currentThreadId());
        m_writeDepth = 1;
    }

    void unlock()
    {
        if (ownedHere()) {
            if (--m_writeDepth == 0) {
                m_writer.store(nullptr);
                QReadWriteLock::unlock();
            }
            return;
        }
        QReadWriteLock::unlock();
    }

private:
    bool ownedHere() const { return m_writer.load() == QThread::currentThreadId(); }
    std::atomic<Qt::HANDLE> m_writer{nullptr};
    int m_writeDepth = 0; // touched only by the writing thread
};
