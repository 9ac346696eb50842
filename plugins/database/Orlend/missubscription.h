#pragma once
// One statistic of the reel report: a subscription of one publication that
// samples index 0 of it once a second, when the reel-report service's tick
// asks (misDataCalc), and keeps the statistic of its kind over the current
// reel. The result goes into the reel's row under the statistic's column.
//
// Runs: every step, cleanMisData and setMisData in the service's thread; each
// value sits in its own DRWLock, so a read from elsewhere sees a whole value.
#include "drwlock.h"
#include "subscription.h"

#include <QString>
#include <QVariant>

namespace mis_service {

// The kind of a statistic.
enum Field { Avg = 0, Value = 1, TwoSigma = 2, PercentageOn = 3, BreakTimes = 4, Str = 5, Unknown = 6 };

class MisSubscription : public Subscription
{
    Q_OBJECT
public:
    MisSubscription(QString name, mis_service::Field field, QObject *parent = nullptr);

    // Takes one sample; brk is true while the sheet is broken.
    void misDataCalc(bool brk);
    mis_service::Field getField() const { return field; }
    // The text for Str, the float result for every other kind.
    QVariant getResult() const;
    // Back to the start of a reel.
    void cleanMisData();
    // Restores the statistic from its stored value when a reel is continued;
    // totalTimeNoBrk: the reel's seconds without sheet break, totalTime: its seconds.
    void setMisData(QVariant data, unsigned int totalTimeNoBrk, unsigned int totalTime);

signals:
    void signalCalcReq(bool brk);

private slots:
    void slotAvgCalc(bool brk);
    void slotValueCalc(bool brk);
    void slotTwoSigmaCalc(bool brk);
    void slotPercentageOnCalc(bool brk);
    void slotBreakTimesCalc(bool brk);
    void slotStringCalc(bool brk);

private:
    const mis_service::Field field;
    DRWLock<float> result;
    DRWLock<unsigned int> n;          // accepted samples (Avg, TwoSigma) or ticks (PercentageOn)
    DRWLock<float> avg;               // running mean (Avg, TwoSigma)
    DRWLock<float> errorSqr;          // sum of squared deviations from the mean (TwoSigma)
    DRWLock<unsigned int> lastValue;  // previous sample (BreakTimes)
    DRWLock<unsigned int> n_on;       // ticks on (PercentageOn); ticks of the timed break (BreakTimes)
    DRWLock<QString> str;             // latest text (Str)
};

} // namespace mis_service
