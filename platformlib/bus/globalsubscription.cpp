/*
 * Gives a name its starting value if it has none and then makes it global; values already there
 * are kept.
 */
#include "globalsubscription.h"

GlobalSubscription::GlobalSubscription(QString name, QVariant value, QObject *parent, bool flag)
    : Subscription(name, parent)
{
    Q_UNUSED(flag)
    if (getSize() == 0)
        Update(value, 0, QVariant(QStringLiteral("init")));
    // Runs after the seeding, so the starting value is written before the name is made global.
    ForceGlobal();
}

GlobalSubscription::GlobalSubscription(QString name, QVariant value, QObject *parent, bool flag, AttachLaterTag tag)
    : Subscription(name, parent, tag)
{
    Q_UNUSED(flag)
    if (getSize() == 0)
        Update(value, 0, QVariant(QStringLiteral("init")));
    ForceGlobal();
}

GlobalSubscription::~GlobalSubscription() = default;

void GlobalSubscription::PeerConnect() {}
