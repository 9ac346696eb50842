#pragma once
// One instance of the Corvane plugin: reads the instance's parameter lines,
// builds its publication set (name tables, digital lines with invert flags,
// analog channels and their profiles, three two-value publications and five
// retained settings), opens its board and binds it:
//   - the count interrupt (Dmm32CountIrq, AthenaCountIrq) moves the head
//     position, sets the direction bit and calibrates at the preset switch;
//   - every CYCLETIME ms (SlotTimeOut) the input ports are read into their
//     lines, the output lines are written to their ports, the analog
//     channels are scanned and published and fed to the profiles at the
//     head's databox, and a head position moved by the interrupt is published.
// See docs/corvane.md.
//
// Runs: in the host's main thread, except the count interrupt, which runs in
// the board driver's thread and touches only the DRWLock cells, the board
// (under `lock`) and PresetOffset.mm.
#include "drwlock.h"
#include "dscud.h"
#include "zentvarray.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>

class BalancedSubscription;
class CorvaneSubscription;
class QTimer;
class ResidentSubscription;
class Subscription;

class CorvaneSpur : public QObject
{
    Q_OBJECT
public:
    enum PortName { APORT = 0, BPORT = 1, CLOWPORT = 2, CHIGHPORT = 3, DPORT = 4 };
    enum PortDirection { INPUT = 0, OUTPUT = 1 };

    CorvaneSpur(QString Prefix, ZentVArray &Parameters, QObject *parent = nullptr);
    // The keys of the parameter lines the constructor reads (some only when
    // a board is named), for the plugin's list of its settings.
    static QStringList settingKeys();
    ~CorvaneSpur() override;

    QString correntName(QString name) const { return prefix + name; }
    static PortDirection correctPortDirection(QString str);

    void TrackEvent(Subscription *ns, QVariant v);
    void TrackEventIO(Subscription *ns, QVariant v);
    // The direction bit, -1 until the count interrupt has set it.
    int getDirectionBit() const { return CurrentDirection.value(); }
    double getPresetPostion();
    void setPresetPostion(double value);
    // Republishes the head position and, when calibrated, the databox.
    void ComputePosition();

    // The board layer.
    unsigned char readDIO(PortName port);
    void writeDIO(PortName port, unsigned char value);
    // One scan of the board's channels into values (volts); false when the
    // scan failed. A failed conversion leaves its entry as it was.
    bool readADCS(ZentVArray &values);
    static void Dmm32CountIrq(void *spur);
    static void AthenaCountIrq(void *spur);
    unsigned char DIOMaskABC() const;
    static unsigned char correntBit(QString text);
    // Whether the board was opened.
    bool boardOpen() const { return m_boardOpen; }
    // Whether the "device" line named a board (Athena or DMM-32); without
    // one the instance holds only ADCCycleTime and runs nothing.
    bool namesBoard() const { return BOARD_TYPE != 0; }

    unsigned char __dscDIOInputByte(unsigned char port, unsigned char *value);
    unsigned char __dscDMM32DIOInputByte(unsigned char port, unsigned char *value);
    unsigned char __dscDIOOutputByte(unsigned char port, unsigned char value);
    unsigned char __dscDMM32DIOOutputByte(unsigned char port, unsigned char value);
    unsigned char __dscADSetSettings(DSCADSETTINGS *settings);
    unsigned char __dscADScan(DSCADSCAN *scan, DSCSAMPLE *samples);
    unsigned char __dscADCodeToVoltage(DSCADSETTINGS settings, DSCSAMPLE code, double *volts);

    DRWLock<double> Counter{0.0};
    DRWLock<double> UnitIncrement{1.0};
    DRWLock<int> DirHistory{-1};
    DRWLock<bool> Calibrated{false};
    DRWLock<int> CurrentDirection{-1};
    DRWLock<bool> CalDirection{false};
    ResidentSubscription *ADCCycleTime = nullptr;
    QMutex lock;
    QString prefix;
    QTimer *timer = nullptr;
    bool isScanner = true;
    QList<CorvaneSubscription *> allSubs;
    QList<ResidentSubscription *> allOwnerSubs;
    QList<BalancedSubscription *> allAdcs;
    QList<Subscription *> allDiffAdcs;
    QList<Subscription *> APortSubs, BPortSubs, CLPortSubs, CHPortSubs, DOPortSubs;
    QList<ResidentSubscription *> APortInvert, BPortInvert, CLPortInvert, CHPortInvert, DOPortInvert;
    PortDirection APort = OUTPUT;
    PortDirection BPort = INPUT;
    PortDirection CPortH = OUTPUT;
    PortDirection CPortL = INPUT;
    int IOIRQ = 0;
    int IOADDRESS = 0;
    unsigned char BOARD_TYPE = 0;
    ResidentSubscription *IPresetPosition = nullptr;
    ResidentSubscription *TacPulseIncrement = nullptr;
    ResidentSubscription *ISlopeMMtoDBX = nullptr;
    ResidentSubscription *IInterceptMMtoDBX = nullptr;
    ResidentSubscription *InvertDir = nullptr;
    ResidentSubscription *APortNames = nullptr;
    ResidentSubscription *BPortNames = nullptr;
    ResidentSubscription *CLPortNames = nullptr;
    ResidentSubscription *CHPortNames = nullptr;
    ResidentSubscription *DOPortNames = nullptr;
    ResidentSubscription *ADCMappedNames = nullptr;
    ResidentSubscription *ADCNames = nullptr;
    CorvaneSubscription *IDataboxPosition = nullptr;
    CorvaneSubscription *IHeadPosition = nullptr;
    CorvaneSubscription *calibratedState = nullptr;
    double _databox = -1.0;
    ERRPARAMS errorParams{};
    short dscb_Handle = 0;
    DSCCB dsccb_Struct{};

    static constexpr int AthenaBoard = DSC_ATHENA;
    static constexpr int Dmm32Board = DSC_DMM32;

public slots:
    void SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src);
    void SlotUserIODataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src);
    void SlotTimeOut();

private:
    void Rebuild();
    void InitAthena();
    void InitDmm32();
    // Opens the board of dsccb_Struct and hooks its count interrupt.
    void openBoard();
    void closeBoard();
    QString lineName(const QString &portWord, PortDirection direction, int bit) const;
    ResidentSubscription *nameTable(const QString &key, const QString &description, const QStringList &defaults);
    void addLine(const QString &name, QList<Subscription *> &lines);
    void addInvertFlag(const QString &key, QList<ResidentSubscription *> &flags);
    ResidentSubscription *setting(const QString &key, const QString &description, const QVariant &defaultValue,
                                  int userData);
    // The driver's texts for a failed call: its error string and the error record.
    QString driverError(unsigned char code);
    // readDIO and writeDIO that tell whether the board answered.
    bool readPort(PortName port, unsigned char &value);
    bool writePort(PortName port, unsigned char value);
    // Reads an input port into its lines.
    void readLines(PortName port, const QList<Subscription *> &lines, const QList<ResidentSubscription *> &flags);
    // The byte of an output port from its lines.
    unsigned char outputByte(PortName port) const;
    void writeOutputs();
    void scan();

    bool m_boardOpen = false;
    int m_cycleTime = 10;
    // The bits last written to port C (both halves), as written to the board.
    unsigned char m_lastC = 0xFF;
    // The bytes last handed to writeDIO per port; -1 before the first write.
    int m_lastOutput[5] = {-1, -1, -1, -1, -1};
    ZentVArray m_volts;
    // The count interrupt moved the head since the last publication.
    std::atomic<bool> m_moved{false};
};
