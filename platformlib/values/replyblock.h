#pragma once
#include "platform_global.h"
#include "zentthread.h"

#include <QMutex>
#include <QQueue>
#include <QVariantList>
#include <QWaitCondition>

// A command-queue thread: commands queued from any thread are handed, one at
// a time and in the order queued, to UserProcess in this thread. A subclass
// that overrides UserProcess calls Stop() first in its own destructor, so no
// command runs in a half-destroyed object.
class PLATFORM_EXPORT ReplyBlock : public ZentThread
{
    Q_OBJECT
public:
    struct TQUE
    {
        TQUE(int command = 0) : Command(command) {}
        int Command;
        QVariantList UserData;
    };

    // The thread runs with priority once started with Start().
    ReplyBlock(QThread::Priority priority, QObject *parent = nullptr);
    ~ReplyBlock() override;

    void run() override;
    // Wakes the thread to look at its queue.
    virtual void WakeMeUp();
    // The handler of one queued command; empty here.
    virtual void UserProcess(TQUE &command) { Q_UNUSED(command) }

    void Start();
    // Queues a command and wakes the thread.
    void AddCommand(const TQUE &command);
    // Ends the thread once the command in hand is done; commands still queued
    // are dropped. Waits for the end unless called from the thread itself.
    void Stop();
    int pendingCommands() const;

protected:
    // A timer started on this object wakes the thread at each tick.
    void timerEvent(QTimerEvent *event) override;

private:
    mutable QMutex m_mutex; // guards the fields below
    QWaitCondition m_wake;
    QQueue<TQUE> m_queue;
    bool m_stop = false;
    const QThread::Priority m_priority;
};
