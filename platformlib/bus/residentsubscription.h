#pragma once
#include "subscription.h"

// A subscription whose values the registry's retention store keeps across
// restarts, once the owner has called UseRetainedData() for it.
class PLATFORM_EXPORT ResidentSubscription : public Subscription
{
    Q_OBJECT
public:
    ResidentSubscription(QString name, QVariant description, QObject *parent = nullptr);
    // For subclasses made as Attached<T> (attached.h).
    ResidentSubscription(QString name, QVariant description, QObject *parent, AttachLaterTag);
    ~ResidentSubscription() override;

    bool isResident() override { return true; }
};
