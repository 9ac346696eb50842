/*
 * run() sleeps on the condition until a command or a stop arrives. The queue and the stop flag
 * change only under the mutex, so no wake-up is lost between the test and the wait. Commands
 * queued before Start() are kept until the thread runs.
 */
#include "replyblock.h"

#include <QTimerEvent>

ZentThread::ZentThread(QObject *parent) : QThread(parent) {}

ZentThread::~ZentThread() = default;

ReplyBlock::ReplyBlock(QThread::Priority priority, QObject *parent) : ZentThread(parent), m_priority(priority) {}

ReplyBlock::~ReplyBlock()
{
    Stop();
}

void ReplyBlock::Start()
{
    QMutexLocker lock(&m_mutex);
    m_stop = false;
    lock.unlock();
    start(m_priority);
}

void ReplyBlock::AddCommand(const TQUE &command)
{
    {
        QMutexLocker lock(&m_mutex);
        m_queue.enqueue(command);
    }
    WakeMeUp();
}

void ReplyBlock::WakeMeUp()
{
    QMutexLocker lock(&m_mutex);
    m_wake.wakeAll();
}

void ReplyBlock::Stop()
{
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_queue.clear();
        m_wake.wakeAll();
    }
    // The mutex is free again here: run() needs it to see the stop, so waiting with it held could
    // never end.
    if (QThread::currentThread() != this)
        wait();
}

int ReplyBlock::pendingCommands() const
{
    QMutexLocker lock(&m_mutex);
    return m_queue.size();
}

void ReplyBlock::run()
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        while (!m_stop && m_queue.isEmpty())
            m_wake.wait(&m_mutex);
        if (m_stop)
            return;
        TQUE command = m_queue.dequeue();
        // Unlocked so that the handler can itself call AddCommand() or Stop(), which take the
        // mutex.
        lock.unlock();
        UserProcess(command);
        lock.relock();
    }
}

void ReplyBlock::timerEvent(QTimerEvent *event)
{
    Q_UNUSED(event)
    WakeMeUp();
}
