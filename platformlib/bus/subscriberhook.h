#pragma once
// The link between a publication and one subscription. The publication calls
// its subscription only through the hook; a subscription being destroyed in
// one thread waits until calls running in other threads have left it, so no
// call reaches a destroyed subscription.
#include <QMutex>
#include <QThread>
#include <QVarLengthArray>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class Subscription;

class SubscriberHook
{
public:
    explicit SubscriberHook(Subscription *subscription) : m_subscription(subscription) {}

    // Marks a call into the subscription as running in this thread; false
    // when the subscription is going away.
    bool enter()
    {
        QMutexLocker locker(&m_mutex);
        if (!m_alive.load(std::memory_order_relaxed))
            return false;
        m_callers.append(QThread::currentThreadId());
        return true;
    }

    void leave()
    {
        QMutexLocker locker(&m_mutex);
        const Qt::HANDLE self = QThread::currentThreadId();
        for (int i = m_callers.size() - 1; i >= 0; --i) {
            if (m_callers.at(i) == self) {
                m_callers.remove(i);
                break;
            }
        }
        m_idle.wakeAll();
    }

    // Ends all calls into the subscription: waits for those running in other
    // threads. Calls running in this thread (the subscription destroyed from
    // its own handler) see alive() turn false and stop touching it.
    void detach()
    {
        QMutexLocker locker(&m_mutex);
        m_alive.store(false);
        const Qt::HANDLE self = QThread::currentThreadId();
        for (;;) {
            bool others = false;
            for (Qt::HANDLE h : m_callers) {
                if (h != self) {
                    others = true;
                    break;
                }
            }
            if (!others)
                break;
            m_idle.wait(&m_mutex);
        }
    }

    bool alive() const { return m_alive.load(std::memory_order_acquire); }
    Subscription *subscription() const { return m_subscription; }

private:
    Subscription *const m_subscription;
    QMutex m_mutex;
    QWaitCondition m_idle;
    std::atomic<bool> m_alive{true};
    QVarLengthArray<Qt::HANDLE, 4> m_callers;
};

typedef std::shared_ptr<SubscriberHook> SubscriberHookPtr;
