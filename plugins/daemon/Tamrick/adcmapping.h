#pragma once
// The databox profile of one analog channel. The plugin's analog timer hands
// it the channel's mean with the head's databox position; the distribution
// filter averages the readings per databox, and the profile is published
// whenever the scan direction of the acquisition thread changes. Databox k
// (counted from 1, centred on position k) lands at index k - 1.
//
// Runs: in the main thread.
#include "dbxdistributionfilter.h"
#include "globalsubscription.h"
#include "zentvarray.h"

class Tamrick;

class AdcMapping : public GlobalSubscription, public algo::DbxDistributionFilter
{
    Q_OBJECT
public:
    AdcMapping(Tamrick *plugin, QString name, QVariant start, bool NoAutoFlush, QObject *parent = nullptr);

    // One channel mean v at the databox position vA; false at or below 0.
    bool insertValue(QVariant v, QVariant vA) override;
    // One databox value, handed on by the filter.
    void interpolatedValue(QVariant value, QVariant vAxis) override;
    // Publishes the profile and zeroes it.
    void FlushTurnAround();

    ZentVArray nowValues;
    Tamrick *pluginSpur;
    int LastDir;
    double lastDBX = 1.0;
    int lastDBXIndex = 0;
    int currentDBXIndex = 0;
    bool justCleared = true;
    bool NoAutoFlush;
};
