#pragma once
// The LabJack U6 plugin of a scanning frame. One plugin object serves one
// instance: load opens the device, starts the acquisition thread
// (processthread.h) and publishes, under the prefix p (parameter line
// "PREFIX=", else the instance name, else "opps"):
//   p.HeadPosition.mm, p.CurrentDataboxNo, p.CalibratedToPreset,
//   the retained settings p.FixedNumDataBoxes, p.PositionFirstDataBox,
//   p.PositionLastDataBox, p.DirectionToCalibrate, p.TacPulseUnitIncrement,
//   p.PresetOffset.mm, p.LowerHomePosition.mm and p.Labjack6.AdcCycleTime,
//   the 14 analog channels p.LabjackAdc.i and their databox profiles
//   p.Labjack6MappedAdc.i, p.ScannerStandardizing and p.AdcStandardizeArray,
//   and the digital lines 3-23 named by the retained table "Tamrick.IO.NameFor".
// Every write carries the tag "local", except the preset the thread learned,
// which comes back with "real".
// One instance per plugin object (SingleInstanceRule): a second instance while
// one runs, and any instance after one has run, is refused in "Errors" and
// marked as not started; an instance that finds no device holds nothing, so
// a later one may try again.
// A U6 that goes away while the instance runs is told once in "Errors" and
// its return once in "Messages"; the acquisition thread opens it again.
//
// Runs: load, unload, the events and both timers in the host's main thread.
#include "dlock.h"
#include "meanaverage.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcTamrick)

class AdcMapping;
class InputSubscriber;
class ProcessThread;
class QTimer;
class ResidentSubscription;
class Subscription;

class Tamrick : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID " Tamrick.PluginClass. Tamrick/1.0")
public:
    enum ThreadState { Run = 1, End = 2, Skip = 3, SkipConfirmed = 4, JOIN = 5 };

    // How long load, a rename of a line and unload wait for the acquisition thread.
    static constexpr int ThreadWaitBoundMs = 5000;
    // The most values a profile holds (a publication's limit).
    static constexpr int MaxDataBoxes = 32768;
    // Digital lines of the U6: 0-23.
    static constexpr int LastLine = 23;

    explicit Tamrick(QObject *parent = nullptr);
    ~Tamrick() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    // Status texts into "Alarms", "Errors", "Messages"; Alarm from any thread.
    void Alarm(QString text);
    void Error(QString text);
    void Message(QString text);

    double getSlope() const { return Slope; }
    double getIntercept() const { return Intercept; }
    // The scan direction of the last cycle, 1 or 0.
    int getDirectionBit();
    // Databoxes of a profile; above MaxDataBoxes it is capped, below 1 a
    // profile stores nothing.
    int getFixedNumberDbx();

    ProcessThread *thread() const { return adcThread; }
    // For the acquisition thread's link outage texts.
    const tarn::PluginStatus &status() const { return m_status; }
    const QString &instanceName() const { return m_instanceName; }

    // Shared with the acquisition thread.
    DLock<ThreadState> ThreadCommand{Skip};
    DLock<void *> hDevice{nullptr};

public slots:
    void SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src);
    void SlotUserDataEventCycleTime(QVariant udata, qint16 index, qint16 count, QVariant src);
    void AdcTimeOut();
    void DiTimeOut();

private:
    void TrackEvent(Subscription *s, QVariant tag);
    template <class T>
    void clear(QList<T *> &list)
    {
        for (T *item : list)
            delete item;
        list.clear();
    }
    void ResetIO();
    // Rebuilds the lines of the entries index to index + count - 1.
    void ResetIO(qint16 index, qint16 count = 1);
    // Suspends the thread for a rebuild of the lines; false when it could not.
    void suspendThread();
    void resumeThread();
    // Makes the line of entry k from its text (k 3-23).
    InputSubscriber *makeLine(int k, const QString &entry, bool input, bool invert);
    void ComputerSlopIntercept();
    ResidentSubscription *makeSetting(const QString &name, const QString &description, int userData,
                                      const QVariant &defaultValue);
    QString name(const QString &n) const;
    QString ownerName(const QString &n) const;

    QList<ResidentSubscription *> residentList;
    QList<InputSubscriber *> dioList;
    QList<AdcMapping *> adcList;
    QList<Subscription *> adcIndList;
    int UniqueIdRunning = -1;
    QTimer *timerADC = nullptr;
    ResidentSubscription *IONames = nullptr;
    ResidentSubscription *ADCCycleTime = nullptr;
    int OneInstance = 0;
    SingleInstanceRule m_rule{QStringLiteral("Tamrick")};
    tarn::PluginStatus m_status;
    QTimer *timerDI = nullptr;
    ProcessThread *adcThread = nullptr;
    ResidentSubscription *IPresetPosition = nullptr;
    ResidentSubscription *ITacPulseIncrement = nullptr;
    ResidentSubscription *IHomePosition = nullptr;
    ResidentSubscription *IPositionFirstDBX = nullptr;
    ResidentSubscription *IPositionLastDBX = nullptr;
    ResidentSubscription *IDirectionToCal = nullptr;
    ResidentSubscription *INumDataBoxes = nullptr;
    Subscription *IDataboxPosition = nullptr;
    Subscription *IHeadPosition = nullptr;
    Subscription *ICalibratedState = nullptr;
    Subscription *IStandardizing = nullptr;
    Subscription *AdcStandardizeArray = nullptr;
    algo::MeanAverage StzSums;
    QMutex StzLock;
    double Slope = 1.0;
    double Intercept = 0.0;

    QString m_prefix;
    QString m_instanceName;
    // The invert flag each line had when it was last built.
    QHash<long, bool> m_builtInvert;
};
