#pragma once
// A subscription that records every notification it receives.
#include "subscription.h"

#include <QMutex>
#include <QVector>

struct Notification
{
    bool reset = false;
    int index = 0;
    int count = 0; // the size for a reset
    QVariant src;
    bool operator==(const Notification &o) const
    {
        return reset == o.reset && index == o.index && count == o.count && src == o.src;
    }
};
Q_DECLARE_METATYPE(Notification)

inline char *toString(const Notification &n)
{
    return qstrdup(QStringLiteral("%1(%2,%3,%4)")
                       .arg(n.reset ? "reset" : "update")
                       .arg(n.index)
                       .arg(n.count)
                       .arg(n.src.toString())
                       .toLocal8Bit()
                       .constData());
}

// The recorded state lives in a base listed before Subscription: it exists
// before the subscription attaches and outlives its detaching, so a writer in
// another thread never reaches it half made or half gone.
struct RecordedNotifications
{
    QMutex mutex;
    QVector<Notification> seen;
};

class RecordingSubscription : public RecordedNotifications, public Subscription
{
public:
    explicit RecordingSubscription(const QString &name, QObject *parent = nullptr) : Subscription(name, parent) {}
    ~RecordingSubscription() override { detachFromPublication(); }

    void UserEventOccured(qint16 index, qint16 count, QVariant src) override
    {
        QMutexLocker locker(&mutex);
        seen.append({false, index, count, src});
    }
    void UserResetEventOccured(qint16 size, QVariant src) override
    {
        QMutexLocker locker(&mutex);
        seen.append({true, 0, size, src});
    }
    QVector<Notification> take()
    {
        QMutexLocker locker(&mutex);
        QVector<Notification> out;
        out.swap(seen);
        return out;
    }
};
