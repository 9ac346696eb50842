#pragma once
#include "subscription.h"

// A subscription that creates a name with an initial value and makes it
// visible to the peer computers.
class PLATFORM_EXPORT GlobalSubscription : public Subscription
{
    Q_OBJECT
public:
    // The initial value is stored at index 0 only when the name holds no
    // values yet; the flag is reserved (callers pass false).
    GlobalSubscription(QString name, QVariant value, QObject *parent = nullptr, bool flag = false);
    // For subclasses made as Attached<T> (attached.h).
    GlobalSubscription(QString name, QVariant value, QObject *parent, bool flag, AttachLaterTag);
    ~GlobalSubscription() override;

    void PeerConnect() override;
};
