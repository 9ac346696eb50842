/*
 * Shifts a two-value publication by one on each real change and times how long the replaced value
 * had stood, on a clock started in the constructor.
 */
#include "corvanesubscription.h"

CorvaneSubscription::CorvaneSubscription(QString name, QVariant properties, QObject *parent, bool PeerMaster)
    : GlobalSubscription(name, properties, parent, PeerMaster, AttachLater)
{
    msFromLastChecked = 0;
    timeSinceIChanged.start();
}

int CorvaneSubscription::ResetTimeSince()
{
    msFromLastChecked = int(timeSinceIChanged.elapsed());
    timeSinceIChanged.restart();
    return msFromLastChecked;
}

bool CorvaneSubscription::SetValue(QVariant v)
{
    ZentVArray a = RequestAllValues(0);
    if (a.size() < 2) {
        a = ZentVArray{v, v};
    } else if (v != a.at(0)) {
        // Entry 1 must be filled before entry 0 is overwritten: [5, 3] given 7 becomes [7, 5].
        a[1] = a.at(0);
        a[0] = v;
    } else {
        return false;
    }
    ResetTimeSince();
    Update(a, 0, QVariant(QStringLiteral("local")));
    return true;
}

bool CorvaneSubscription::SetValueAndTestMS(QVariant v, int ms)
{
    const int since = TimeSinceChanges();
    return SetValue(v) && since > ms;
}
