/*
 * Both constructors leave the subscribing to Subscription and add only an optional description.
 */
#include "residentsubscription.h"

ResidentSubscription::ResidentSubscription(QString name, QVariant description, QObject *parent)
    : Subscription(name, parent)
{
    // A default-constructed QVariant skips the call, while an empty string counts as valid and is
    // still set.
    if (description.isValid())
        SetPublisherPropertyDescription(description.toString());
}

ResidentSubscription::ResidentSubscription(QString name, QVariant description, QObject *parent, AttachLaterTag tag)
    : Subscription(name, parent, tag)
{
    if (description.isValid())
        SetPublisherPropertyDescription(description.toString());
}

ResidentSubscription::~ResidentSubscription() = default;
