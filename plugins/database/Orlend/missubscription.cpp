/*
 * Keeps one statistic over the current reel, fed one sample per call. The constructor ties
 * signalCalcReq to the one slot that suits the field, so misDataCalc runs just that calculation,
 * which reads index 0 of the publication and folds it into the stored values. getResult hands out
 * the outcome, cleanMisData resets the values for a new reel, and setMisData puts a stored result
 * back, except for TwoSigma.
 */
#include "missubscription.h"

#include <cmath>

namespace mis_service {

MisSubscription::MisSubscription(QString name, mis_service::Field field, QObject *parent)
    : Subscription(name, parent), field(field), result(0.0f), n(0u), avg(0.0f), errorSqr(0.0f), lastValue(0u),
      n_on(0u)
{
    // A direct connection runs the slot inside the emit, so the result is up to date when
    // misDataCalc returns.
    switch (field) {
    case Avg:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotAvgCalc, Qt::DirectConnection);
        break;
    case Value:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotValueCalc, Qt::DirectConnection);
        break;
    case TwoSigma:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotTwoSigmaCalc,
                Qt::DirectConnection);
        break;
    case PercentageOn:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotPercentageOnCalc,
                Qt::DirectConnection);
        break;
    case BreakTimes:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotBreakTimesCalc,
                Qt::DirectConnection);
        break;
    case Str:
        connect(this, &MisSubscription::signalCalcReq, this, &MisSubscription::slotStringCalc, Qt::DirectConnection);
        break;
    // With no slot connected, a sample changes nothing and the result stays 0.
    case Unknown:
        break;
    }
}

void MisSubscription::misDataCalc(bool brk)
{
    emit signalCalcReq(brk);
}

QVariant MisSubscription::getResult() const
{
    if (field == Str)
        return QVariant(str.value());
    return QVariant(result.value());
}

void MisSubscription::cleanMisData()
{
    n_on = 0u;
    lastValue = 0u;
    errorSqr = 0.0f;
    avg = 0.0f;
    n = 0u;
    result = 0.0f;
    str = QString();
}

void MisSubscription::setMisData(QVariant data, unsigned int totalTimeNoBrk, unsigned int totalTime)
{
    switch (field) {
    case Avg:
        avg = result = data.toFloat();
        // The seconds without break serve as the sample count and so give the stored mean its
        // weight: a mean of 10 over 99 seconds and a new sample of 20 make (990 + 20) / 100 =
        // 10.1.
        n = totalTimeNoBrk;
        break;
    case Value:
        result = data.toFloat();
        break;
    case TwoSigma:
        break; // starts afresh
    case PercentageOn:
        n = totalTime;
        // Turns the stored fraction back into ticks: 0.25 of 400 seconds gives 100, so the next
        // tick that is on yields 101 / 401.
        n_on = static_cast<unsigned int>(data.toFloat() * float(totalTime));
        break;
    case BreakTimes:
        result = float(data.toInt());
        break;
    case Str:
        str = data.toString();
        break;
    case Unknown:
        break;
    }
}

void MisSubscription::slotAvgCalc(bool brk)
{
    if (brk)
        return;
    bool ok = false;
    const float x = getSnglValue(0).toFloat(&ok);
    // The negated test also rejects NaN, which would otherwise stay in the running mean for the
    // rest of the reel.
    if (!ok || !(x > 0.0f))
        return;
    const unsigned int count = n.value();
    const float mean = (avg.value() * float(count) + x) / float(count + 1);
    avg = mean;
    n = count + 1;
    result = mean;
}

void MisSubscription::slotValueCalc(bool brk)
{
    Q_UNUSED(brk)
    bool ok = false;
    const float x = getSnglValue(0).toFloat(&ok);
    if (ok && x > 0.0f)
        result = x;
}

void MisSubscription::slotTwoSigmaCalc(bool brk)
{
    if (brk)
        return;
    bool ok = false;
    const float x = getSnglValue(0).toFloat(&ok);
    if (!ok || !(x > 0.0f))
        return;
    const unsigned int count = n.value() + 1;
    const float mean = (avg.value() * float(count - 1) + x) / float(count);
    avg = mean;
    n = count;
    const float sqr = errorSqr.value() + (mean - x) * (mean - x);
    errorSqr = sqr;
    // The first sample would divide by count - 1 = 0, so a result needs at least two.
    if (count > 1) {
        float sigma2 = 2.0f * std::sqrt(sqr / float(count - 1));
        if (sigma2 < 0.0f || sigma2 > 100.0f)
            sigma2 = 0.0f;
        result = sigma2;
    }
}

void MisSubscription::slotPercentageOnCalc(bool brk)
{
    Q_UNUSED(brk)
    const unsigned int ticks = n.value() + 1;
    // The tick counts before the sample is checked, so an unreadable value counts as off. The
    // result is a fraction from 0 to 1.
    n = ticks;
    bool ok = false;
    const unsigned int x = getSnglValue(0).toUInt(&ok);
    unsigned int on = n_on.value();
    if (ok && x != 0)
        n_on = ++on;
    result = float(on) / float(ticks);
}

void MisSubscription::slotBreakTimesCalc(bool brk)
{
    Q_UNUSED(brk)
    bool ok = false;
    const unsigned int x = getSnglValue(0).toUInt(&ok);
    if (!ok)
        return;
    unsigned int timed = n_on.value();
    // A break counts once, on its tenth nonzero sample: the first sets n_on to 1 below, the next
    // nine raise it to 10. Going back to 0 then keeps a longer break from counting again, since
    // timing restarts only on a change from zero.
    if (timed != 0 && x != 0) {
        timed = n_on = timed + 1;
        if (timed > 9) {
            result = result.value() + 1.0f;
            timed = n_on = 0u;
        }
    }
    const unsigned int last = lastValue.value();
    if (last == 0 && x != 0)
        n_on = 1u;
    else if (last != 0 && x == 0)
        n_on = 0u;
    lastValue = x;
}

void MisSubscription::slotStringCalc(bool brk)
{
    Q_UNUSED(brk)
    str = getSnglValue(0).toString();
}

} // namespace mis_service
