#pragma once
// The scanner simulator's window: a traversing frame with a lower and an
// upper head, inverters, clutch, switches, lamps, 32 analog inputs and a
// basis-weight and moisture measurement, every input and output published
// under a settable prefix and bound to a widget. A 10 ms tick moves the
// heads by the inverter outputs and publishes a profile and average of each
// scan. Everything runs in the GUI thread; the peer-link thread is only
// started, fed with the peers and stopped here.
#include "zentvarray.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QStringList>

class HostRuntime;
class InterfaceExchange;
class PublicationRegistration;
class QCloseEvent;
class QLCDNumber;
class QTimer;
class TalkThread;
class Ui_SimulatorMainWindow;

class SimulatorMainWindow : public QMainWindow
{
    Q_OBJECT

public:
    enum scannerState { OffSheeting = 1, OffSheeted = 2, Scan = 3, SinglePt = 4 };

    // A tick counts at most this many milliseconds of travel, however late
    // it comes (a longer step could carry a head across a 10 mm switch).
    static constexpr qint64 MaxTickMs = 25;

    explicit SimulatorMainWindow(QWidget *parent = nullptr);
    ~SimulatorMainWindow() override;

    void Rebuild();
    void scanEnding();
    void SaveSettings();
    void GetSettings();
    QString correntName(const QString &name) const { return prefix + name; }

    // One tick as if elapsedMs had passed since the previous one; timerOut()
    // passes the time measured on the monotonic clock.
    void tick(qint64 elapsedMs);

    scannerState currentState() const { return state; }
    double lowerPosition() const { return pulse; }
    double upperPosition() const { return pulseUpper; }
    int samplesTaken() const { return DBX; }
    QString currentPrefix() const { return prefix; }
    QStringList currentPeers() const { return peers; }

signals:
    void SignalMountLibraryInstance(QStringList xargv, QStringList qargv);

public slots:
    void timerOut();
    void scanTimerOut();
    void offTimerOut();
    void singlePtTimerOut();
    void slotPeer();
    void setPrefix();
    void slotScanPressed();
    void slotOffPressed();
    void slotSinglePtPressed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildAnalogInputs();
    void shutDown();
    void deleteBindings();
    InterfaceExchange *bind(InterfaceExchange *binding);
    static bool isOn(InterfaceExchange *binding);
    static void switchOn(InterfaceExchange *binding);
    static void switchOff(InterfaceExchange *binding);
    static void switchOffIfOn(InterfaceExchange *binding);
    void writeLocal(InterfaceExchange *binding, const QVariant &value);
    void writeLocal(InterfaceExchange *binding, const ZentVArray &values);
    // A standard normal draw (Box-Muller over rand()).
    static double normalDraw();

    QTimer *timer = nullptr;
    QTimer *scanTimer = nullptr;
    QTimer *offTimer = nullptr;
    QTimer *singlePtTimer = nullptr;
    QString prefix;
    bool findingLMP = true;
    double pulse = 0;
    double pulseUpper = 0;
    short DBX = 0;
    ZentVArray bwProfile;
    ZentVArray moiProfile;
    ZentVArray dwProfile;
    QElapsedTimer timeDiff;
    PublicationRegistration *cloud = nullptr;
    Ui_SimulatorMainWindow *ui = nullptr;
    QList<QLCDNumber *> adcs;
    InterfaceExchange *adcSub = nullptr;
    QList<InterfaceExchange *> allSubs;
    QStringList peers;
    HostRuntime *runtime = nullptr; // the registry's and the peer links' start-up and shut-down
    TalkThread *xtalkThread = nullptr; // owned by runtime

    InterfaceExchange *ISampleBtn = nullptr;
    InterfaceExchange *IScanBtn = nullptr;
    InterfaceExchange *IStzBtn = nullptr;
    InterfaceExchange *ISinglePtBtn = nullptr;
    InterfaceExchange *ISeparateBtn = nullptr;
    InterfaceExchange *IOffsheetBtn = nullptr;
    InterfaceExchange *ISampleLamp = nullptr;
    InterfaceExchange *IScanLamp = nullptr;
    InterfaceExchange *IStzLamp = nullptr;
    InterfaceExchange *ISinglePtLamp = nullptr;
    InterfaceExchange *ISeparateLamp = nullptr;
    InterfaceExchange *IOffsheetLamp = nullptr;
    InterfaceExchange *Inv1 = nullptr;
    InterfaceExchange *Inv2 = nullptr;
    InterfaceExchange *InvDir = nullptr;
    InterfaceExchange *IcipLMP = nullptr;
    InterfaceExchange *IcipLTP = nullptr;
    InterfaceExchange *IcipLDP = nullptr;
    InterfaceExchange *IcipLHP = nullptr;
    InterfaceExchange *IcipUHP = nullptr;
    InterfaceExchange *IcipDirection = nullptr;
    InterfaceExchange *IHeadPosition = nullptr;
    InterfaceExchange *IUpperHeadPosition = nullptr;
    InterfaceExchange *IcpuCounter = nullptr;
    InterfaceExchange *IcopCLUTCH = nullptr;
    InterfaceExchange *IPresetPosition = nullptr;
    InterfaceExchange *ISlopeMMtoDBX = nullptr;
    InterfaceExchange *IInterceptMMtoDBX = nullptr;
    InterfaceExchange *IDataboxPosition = nullptr;
    InterfaceExchange *ICombinedRequirement = nullptr;
    InterfaceExchange *IBWAvg = nullptr;
    InterfaceExchange *IMoiAvg = nullptr;
    InterfaceExchange *IDWAvg = nullptr;
    InterfaceExchange *IBWProfile = nullptr;
    InterfaceExchange *IMoiProfile = nullptr;
    InterfaceExchange *IDWProfile = nullptr;

    scannerState state = OffSheeted;
};
