/*
 * Gathers readings taken at a moving databox position into one profile array. insertValue settles
 * the travel direction and hands each reading to the filter, and interpolatedValue stores the
 * databox values in nowValues. When the spur's direction bit changes, insertValue publishes
 * nowValues and zeroes it for the next pass.
 */
#include "balancedsubscription.h"
#include "algonumbers.h"
#include "corvanespur.h"

namespace {
double number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}
} // namespace

BalancedSubscription::BalancedSubscription(CorvaneSpur *spur, QString name, QVariant properties, QObject *parent)
    : GlobalSubscription(name, properties, parent, false, AttachLater), algo::DbxDistributionFilter(QVariant(1.0)),
      pluginSpur(spur), LastDir(spur->getDirectionBit())
{
}

bool BalancedSubscription::insertValue(QVariant v, QVariant vA)
{
    const double d = number(vA);
    if (d <= 0)
        return false;
    // The flush comes before the turn, so it still runs under the old direction. With lastDBX 5 in
    // Reverse, a 7 turns the filter to Forward.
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
        Update(nowValues, 0, QVariant(QStringLiteral("local")));
        LastDir = dir;
        for (QVariant &value : nowValues)
            value = QVariant(0.0);
    }
    lastDBX = d;
    return algo::DbxDistributionFilter::insertValue(v, QVariant(d));
}

void BalancedSubscription::interpolatedValue(QVariant value, QVariant vAxis)
{
    const int index = algo::toIntClamped(number(vAxis));
    if (index > MaxIndex)
        return;
    if (index >= nowValues.size() && index >= 0) {
        const int oldSize = nowValues.size();
        // Index 20 on an empty array gives size 30: entries 0 to 19 are invalid, 20 to 29 hold
        // 0.0.
        nowValues.resize(index + 10);
        for (int i = oldSize; i < index; ++i)
            nowValues[i] = QVariant();
        for (int i = index; i < index + 10; ++i)
            nowValues[i] = QVariant(0.0);
    }
    if (index >= 0 && index < nowValues.size()) {
        nowValues[index] = value;
        currentDBXIndex = index;
    }
}
