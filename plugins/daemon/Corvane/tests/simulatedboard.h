#pragma once
// A DMM-32 or Athena board in the test process, installed behind the board
// layer with install(). Thread-safe: the count interrupt runs in a thread of
// the board's own while the test sets it up and reads its logs.
//
// Ports A, B and C are bytes with settable inputs and logged outputs; the
// DMM-32's four-bit port D has settable inputs (bit 1 the scan direction,
// bit 2 the preset switch, low while the head is on it) and logged outputs.
// The analog channels (32 on the DMM-32, 16 on the Athena) hold volts; a scan
// turns them into codes, and for range code 1, polarity code 0 and gain code
// 0 (+-10 V) code and volts convert exactly: volts = code * 10 / 32768.
// pulses() sets port D for each pulse and calls the hooked count interrupt
// once per pulse, from the board's own thread.
#include "dscud.h"

#include <QMutex>
#include <QPair>
#include <QSet>
#include <QString>
#include <QVector>

#include <array>
#include <atomic>
#include <string>

class SimulatedBoard : public DscudDriver
{
public:
    enum Call {
        OpenCall,
        CloseCall,
        HookCall,
        InputCall,
        OutputCall,
        Dmm32InputCall,
        Dmm32OutputCall,
        SettingsCall,
        ScanCall,
        ConvertCall,
        CallKinds
    };
    enum { PortA = 0, PortB = 1, PortC = 2, PortD = 3 };
    // Codes the board gives when it is asked wrongly.
    enum { NoSuchBoard = 20, BadHandle = 21, ConversionFailed = 22 };

    SimulatedBoard(unsigned char boardType, unsigned short baseAddress, unsigned char irq);
    ~SimulatedBoard() override;
    // Puts this board behind the board layer; the destructor takes it away.
    void install();

    int channels() const { return m_boardType == DSC_DMM32 ? 32 : 16; }
    bool isOpen() const;
    unsigned char dioConfig() const;
    DSCADSETTINGS lastSettings() const;

    void setInput(int port, unsigned char byte);
    // Every byte written, with its port, oldest first.
    QVector<QPair<int, int>> outputs() const;
    // The bytes written to one port.
    QVector<int> outputsTo(int port) const;
    void clearOutputs();

    void setVolts(int channel, double volts);
    // Volts a code stands for at +-10 V, and back.
    static double volts(DSCSAMPLE code) { return code * 10.0 / 32768.0; }
    static DSCSAMPLE code(double volts);
    // Conversions of this code fail.
    void failConversionOf(DSCSAMPLE code);

    // A non-zero code makes every call of that kind fail with it and text.
    void setFailure(Call call, unsigned char code, const QString &text = QString());
    int calls(Call call) const;

    struct Pulse
    {
        int direction;  // bit 1 of port D
        bool onPreset;  // bit 2 of port D low
    };
    // Delivers the pulses to the hooked count interrupt, one call each, from
    // the board's thread; returns once all are delivered. False when nothing
    // is hooked.
    bool pulses(const QVector<Pulse> &list);
    bool hooked() const;

    // DscudDriver
    unsigned char dscOpenBoard(unsigned char boardtype, DSCCB *dsccb, unsigned char dioConfig, DSCB *board) override;
    unsigned char dscCloseBoard(DSCB board) override;
    unsigned char dscSetCountHook(DSCB board, DSCCOUNTHOOK hook, void *context) override;
    unsigned char dscDIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value) override;
    unsigned char dscDIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value) override;
    unsigned char dscDMM32DIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value) override;
    unsigned char dscDMM32DIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value) override;
    unsigned char dscADSetSettings(DSCB board, DSCADSETTINGS *settings) override;
    unsigned char dscADScan(DSCB board, DSCADSCAN *scan, DSCSAMPLE *sample_values) override;
    unsigned char dscADCodeToVoltage(DSCB board, DSCADSETTINGS settings, DSCSAMPLE code, double *voltage) override;
    unsigned char dscGetLastError(ERRPARAMS *errparams) override;
    const char *dscGetErrorString(unsigned char error_code) override;

    static constexpr DSCB Handle = 5;

private:
    // Counts the call; the failure code (and records the error), or 0.
    unsigned char enter(Call call, DSCB board);
    unsigned char fail(unsigned char code, const QString &text);

    const unsigned char m_boardType;
    const unsigned short m_baseAddress;
    const unsigned char m_irq;
    mutable QMutex m_mutex;
    QMutex m_hookMutex; // held while the interrupt runs and while it is (un)hooked
    DSCCOUNTHOOK m_hook = nullptr;
    void *m_context = nullptr;
    bool m_open = false;
    unsigned char m_dioConfig = 0;
    DSCADSETTINGS m_settings{};
    std::array<unsigned char, 4> m_inputs{{0xFF, 0xFF, 0xFF, 0x0F}};
    QVector<QPair<int, int>> m_outputs;
    QVector<double> m_volts;
    QSet<int> m_badCodes;
    std::array<unsigned char, CallKinds> m_failures{};
    std::array<QString, CallKinds> m_failureTexts;
    std::array<std::atomic<int>, CallKinds> m_calls{};
    unsigned char m_lastCode = 0;
    std::string m_lastText;
    std::array<std::string, 256> m_errorStrings;
    bool m_installed = false;
};
