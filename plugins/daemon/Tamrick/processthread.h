#pragma once
// The acquisition thread of the LabJack U6: every cycle (3 ms pause plus the
// device calls) it reads the quadrature count, the 14 analog inputs and the
// 24 digital lines, works out the head position and the scan direction,
// calibrates the count at the preset switch (digital line 2) and writes the
// digital outputs queued since the last cycle.
//
// A U6 that cannot be reached any more (a read fails with a result that
// quessel::unreachable() takes: unplugged, powered off) is an outage of the
// instance's link, told once each way through tarn::LinkOutage: the thread
// closes the handle and tries to open the device again every reopenMs; once
// open it sets the counter up again, drives every output line to the state
// last written to it, and counts from the head's present place, uncalibrated.
// Values read before stay as they were meanwhile.
//
// Runs: run() in its own thread; everything else may be called from any
// thread. Every value shared with the main thread is its own locked cell.
#include "dlock.h"
#include "drwlock.h"
#include "linkoutage.h"
#include "quessel.h"
#include "zentvarray.h"

#include <array>

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QVariant>
#include <QVector>
#include <QWaitCondition>

class Tamrick;

// One queued digital output: line 0-23 and the state written to it.
struct DIOPins
{
    long pin;
    long state;
};

// Outputs waiting for the next cycle.
class LockList
{
public:
    void Add(long pin, long state)
    {
        QMutexLocker locker(&classLock);
        toDos.append(DIOPins{pin, state});
    }
    // Takes every waiting entry, oldest first.
    QList<DIOPins> value()
    {
        QMutexLocker locker(&classLock);
        QList<DIOPins> taken;
        taken.swap(toDos);
        return taken;
    }

    QMutex classLock;
    QList<DIOPins> toDos;
};

// The 5 newest readings of one analog channel.
template <class T>
class PROTECTED_SUMMER
{
public:
    PROTECTED_SUMMER &operator+=(T v)
    {
        QMutexLocker locker(&classLock);
        collection.prepend(v);
        while (collection.size() > 5)
            collection.removeLast();
        return *this;
    }
    // The mean of the readings held, 0.0 when there are none.
    double Mean()
    {
        QVector<T> copy;
        {
            QMutexLocker locker(&classLock);
            copy = collection;
        }
        if (copy.isEmpty())
            return 0.0;
        double sum = 0.0;
        for (const T &v : copy)
            sum += v;
        return sum / copy.size();
    }

    QVector<T> collection; // newest first
    QMutex classLock;
};

class ProcessThread : public QThread
{
    Q_OBJECT
public:
    static constexpr int AdcChannels = 14;
    static constexpr int DigitalLines = 24;
    static constexpr int PresetLine = 2;

    // The thread's waits. The defaults are the device's; tests shorten the
    // start and suspend waits (set before a thread is made).
    struct Pauses
    {
        int startMs = 2000;        // after the counter is set up
        int suspendPollMs = 2000;  // looking at the command while suspended
        int cycleMs = 3;           // between two cycles
        int reopenMs = 5000;       // between two attempts to open a U6 that is gone
    };
    static void setPauses(const Pauses &pauses);
    static Pauses pauses();

    // Reads the calibration record and starts the thread.
    ProcessThread(Tamrick *plugin, bool invDir, bool invPreset, QObject *parent = nullptr);
    ~ProcessThread() override;

    // Queues a digital output for the next cycle; any thread.
    void AddContactOutput(long pin, long state) { Outputs.Add(pin, state); }
    // Cuts the thread's wait for a gone device short, so that it looks at
    // ThreadCommand at once; the plugin calls it after changing the command.
    void wake();

    // What the outage texts name.
    static QString deviceName() { return QStringLiteral("the LabJack U6"); }

    Tamrick *plugin;
    bool presetDoubleBounce = false; // the acquisition thread's own
    U6_CALIBRATION_INFORMATION caliInfo;
    HANDLE hDevice;
    DRWLock<int> CurrentDirection{0};
    DRWLock<double> UnitIncrement{1.0};
    DRWLock<double> CurrentPositionMM{0.0};
    DRWLock<QVariant> PresetPositionMM;
    DRWLock<QVariant> HomePositionMM{QVariant(0.0)};
    DRWLock<bool> Calibrated{false};
    DRWLock<bool> CalDirection{false};
    DRWLock<bool> InvDir;
    DRWLock<bool> InvPreset;
    DRWLock<bool> AlignAtHome{false};
    DRWLock<bool> TacResetReq{false};
    DLock<ZentBoolArray> DIOs;
    PROTECTED_SUMMER<double> AdcSummers[AdcChannels];
    LockList Outputs;

protected:
    void run() override;

private:
    // Writes an alarm; a text that repeats unchanged goes out at most once a second.
    void alarm(const QString &text);
    // Zeroes the count; false when the device refused.
    bool zeroCount();
    // A read failed with result: its alarm, then the outage when the device
    // cannot be reached, else the cycle's pause.
    void readFailed(const QString &alarmText, long result);
    // Tells the outage and closes the device.
    void deviceLost(const QString &why);
    // The device is closed: waits reopenMs unless woken, then tries once to
    // open it and set its counter up. True when it is open again.
    bool reopenDevice();
    // Sleeps ms, or less when wake() is called; false when woken.
    bool pause(int ms);

    Pauses m_pauses;
    QString m_lastAlarm;
    qint64 m_lastAlarmAt = 0;
    tarn::LinkOutage m_link;
    // The state last written to each line, -1 for none; the acquisition
    // thread's own.
    std::array<long, DigitalLines> m_written;
    QMutex m_wakeLock;
    QWaitCondition m_wakeUp;
    bool m_woken = false; // guarded by m_wakeLock
};
