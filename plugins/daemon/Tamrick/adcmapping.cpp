/*
 * Sorts readings into a row of databox values and sends the row out when the plugin's direction
 * bit changes. insertValue passes readings at positive positions to the filter, which returns
 * finished boxes through interpolatedValue into nowValues.
 */
#include "adcmapping.h"
#include "algonumbers.h"
#include "tamrick.h"

namespace {
// What cannot be converted becomes 0.0, and as a position that is not accepted by insertValue.
double number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}
} // namespace

AdcMapping::AdcMapping(Tamrick *plugin, QString name, QVariant start, bool noAutoFlush, QObject *parent)
    : GlobalSubscription(name, start, parent, false), algo::DbxDistributionFilter(QVariant(1.0)), pluginSpur(plugin),
      LastDir(plugin->getDirectionBit()), NoAutoFlush(noAutoFlush)
{
}

void AdcMapping::interpolatedValue(QVariant value, QVariant vAxis)
{
    const int index = algo::toIntClamped(number(vAxis));
    const int n = pluginSpur->getFixedNumberDbx();
    if (n < 1)
        return;
    // A changed number of databoxes discards the whole profile and starts again from zeros.
    if (nowValues.size() != n) {
        nowValues.resize(n);
        for (QVariant &v : nowValues)
            v = QVariant(0.0);
    }
    if (index >= 0 && index < n) {
        justCleared = false;
        nowValues[index] = value;
        currentDBXIndex = index;
    }
}

bool AdcMapping::insertValue(QVariant v, QVariant vA)
{
    const double d = number(vA);
    // The direction follows from the last position: 7 after 8 while forward flushes the filter,
    // then turns it to reverse. An equal position changes nothing. Flushing comes first so that
    // the pending readings are finished under the old direction.
    if (d > lastDBX && !forward()) {
        flushValue();
        setDirection(Forward);
        lastDBXIndex = algo::toIntClamped(d);
    } else if (d < lastDBX && forward()) {
        flushValue();
        setDirection(Reverse);
        lastDBXIndex = algo::toIntClamped(d);
    }

    const int dir = pluginSpur->getDirectionBit();
    if (dir != LastDir) {
        LastDir = dir;
        if (!NoAutoFlush) {
            if (!justCleared) {
                Update(nowValues, 0, QVariant(QStringLiteral("local")));
            } else {
                for (QVariant &value : nowValues)
                    value = QVariant(0.0);
            }
        }
    }

    if (d > 0) {
        lastDBX = d;
        // Databox k covers the positions from k - 0.5 to k + 0.5 and lands at
        // index k - 1; the filter counts boxes from position 0 on.
        return algo::DbxDistributionFilter::insertValue(v, QVariant(d - 0.5));
    }
    return false;
}

void AdcMapping::FlushTurnAround()
{
    Update(nowValues, 0, QVariant(QStringLiteral("local")));
    for (QVariant &value : nowValues)
        value = QVariant(0.0);
}
