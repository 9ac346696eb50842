#pragma once
// The databox profile of one analog channel of a Corvane instance: values
// are distributed over the databoxes as the head travels, and the profile is
// published and cleared at each change of the instance's direction bit.
//
// Made only as Attached<BalancedSubscription> (attached.h).
// Runs: in the main thread.
#include "attached.h"
#include "dbxdistributionfilter.h"
#include "globalsubscription.h"
#include "zentvarray.h"

class CorvaneSpur;

class BalancedSubscription : public GlobalSubscription, public algo::DbxDistributionFilter
{
    Q_OBJECT
public:
    // One measured value v at the databox position vA; false at or below 0.
    bool insertValue(QVariant v, QVariant vA) override;
    // One databox value, handed on by the filter; indexes above 512 are ignored.
    void interpolatedValue(QVariant value, QVariant vAxis) override;

    static constexpr int MaxIndex = 512;

    ZentVArray nowValues;
    CorvaneSpur *pluginSpur;
    int LastDir;
    double lastDBX = 1.0;
    int lastDBXIndex = 0;
    int currentDBXIndex = 0;

protected:
    BalancedSubscription(CorvaneSpur *spur, QString name, QVariant properties, QObject *parent = nullptr);
};
