#pragma once
// One pulse channel, attached to its value publication N. Writing a positive
// number into N switches N.increment on for that many milliseconds, a negative
// one switches N.decrement on for its magnitude, 0 switches both off. When the
// last running pulse timer of the channel expires, both outputs go off and
// the channel writes 0 into N. Every write of the channel carries "local".
//
// Thread: the channel lives in the thread that made it (the host's event
// loop); its outputs and pulse timers are switched only there. A request
// written from another thread is handed to that thread (queued) before
// anything is switched.
//
// Create it only as new Attached<SmartSub>(name, parent).
#include "subscription.h"

#include <QVariant>

class SmartSub : public Subscription
{
    Q_OBJECT
protected:
    SmartSub(QString name, QObject *parent);

public:
    ~SmartSub() override;

    void UserEventOccured(qint16 index, qint16 count, QVariant src) override;

    // The request a value stands for: its integer value, clamped to the int
    // range; 0 for a value that is no number.
    static int requestOf(const QVariant &value);
    // Number of pulse timers started and not yet expired.
    int runningTimers() const { return times; }

public slots:
    void Timeout();

private:
    // Switches the outputs for request n and, for n != 0, starts its timer.
    void startRequest(int n);

    Subscription *inc = nullptr; // N.increment, owned
    Subscription *dec = nullptr; // N.decrement, owned
    int times = 0;
};
