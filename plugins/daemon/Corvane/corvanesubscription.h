#pragma once
// A publication of two values: entry 0 the current value, entry 1 the one
// before it; entries from 2 on pass through unchanged. Remembers how long the
// replaced value had lasted.
//
// Made only as Attached<CorvaneSubscription> (attached.h).
#include "attached.h"
#include "globalsubscription.h"

#include <QElapsedTimer>

class CorvaneSubscription : public GlobalSubscription
{
    Q_OBJECT
public:
    // Publishes v as the new current value when it differs from it (or when
    // the publication holds fewer than two values: then [v, v]).
    bool SetValue(QVariant v);
    // SetValue, true only when v was published and the replaced value had
    // lasted more than ms.
    bool SetValueAndTestMS(QVariant v, int ms);
    // Ms since the last change; starts the count again.
    int ResetTimeSince();
    // How long the value replaced at the last change had lasted, in ms.
    int TimeSinceChanges() const { return msFromLastChecked; }

protected:
    CorvaneSubscription(QString name, QVariant properties, QObject *parent, bool PeerMaster);

private:
    QElapsedTimer timeSinceIChanged;
    int msFromLastChecked = 0;
};
