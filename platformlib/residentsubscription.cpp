/*
 * Builds a subscription that can also describe its publication.
 */
#include "residentsubscription.h"

ResidentSubscription::ResidentSubscription(QString name, QVariant description, QObject *parent)
    : Subscription(name, parent)
{
    // An invalid description leaves the publication's present one untouched.
    if (description.isValid())
        SetPublisherPropertyDescription(description.toString());
}

ResidentSubscription::~ResidentSubscription() = default;
