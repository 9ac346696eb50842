#pragma once
// A subscription that records every notification it receives.
#include "attached.h"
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

// Made only as RecordingSubscription (Attached<>): it hears nothing before
// its members exist and nothing once they start to go.
class RecordingSubscriptionBase : public Subscription
{
public:
    QMutex mutex;
    QVector<Notification> seen;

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

protected:
    explicit RecordingSubscriptionBase(const QString &name, QObject *parent = nullptr)
        : Subscription(name, parent, AttachLater)
    {
    }
};

using RecordingSubscription = Attached<RecordingSubscriptionBase>;
