#pragma once
// The PC/104 board layer of the Corvane plugin (DMM-32 and Athena boards):
// byte-wide digital ports, analog scans, error texts, and our own calls to
// open and close a board and to hook its count interrupt. Each call forwards,
// unchanged, to the board driver object installed in the process with
// dscud::setDriver(): the driver of a real board, or simulated boards in
// tests. Without a driver every call fails with DSC_NO_DRIVER.
//
// Every call that returns a code returns 0 on success.

#if defined(DSCUD_LIBRARY)
#define DSCUD_EXPORT __attribute__((visibility("default")))
#else
#define DSCUD_EXPORT
#endif

// A board opened with dscOpenBoard.
typedef short DSCB;
// One conversion result of the analog input, a signed 16-bit code.
typedef short DSCSAMPLE;

// Board codes of dscOpenBoard.
enum { DSC_ATHENA = 42, DSC_DMM32 = 34 };

// Codes of this layer (the driver's own codes start above them).
enum { DSC_NO_ERROR = 0, DSC_NO_DRIVER = 1 };

// Where a board sits.
struct DSCCB
{
    unsigned char boardtype;
    unsigned short base_address;
    unsigned char int_level;
    unsigned char dma_level;
};

// The last error: its code and a text.
struct ERRPARAMS
{
    unsigned char ErrCode;
    char errstring[128];
};

// How the analog input converts.
struct DSCADSETTINGS
{
    unsigned char current_channel;
    unsigned char gain;      // 0: x1
    unsigned char range;     // 0: 5 V, 1: 10 V
    unsigned char polarity;  // 0: bipolar, 1: unipolar
    unsigned char load_cal;  // load the calibration values
};

// One scan over the channels low_channel to high_channel.
struct DSCADSCAN
{
    unsigned char low_channel;
    unsigned char high_channel;
    unsigned char gain;
    DSCSAMPLE *sample_values;
};

// Called once per count pulse, in the driver's interrupt thread.
typedef void (*DSCCOUNTHOOK)(void *context);

extern "C" {
// Opens the board of that type described by dsccb and sets the directions
// of ports A, B and C (dioConfig: 0x80 plus 0x10 A, 0x02 B, 0x08 C high,
// 0x01 C low for an input).
DSCUD_EXPORT unsigned char dscOpenBoard(unsigned char boardtype, DSCCB *dsccb, unsigned char dioConfig, DSCB *board);
DSCUD_EXPORT unsigned char dscCloseBoard(DSCB board);
// Hooks hook to the board's count interrupt; a null hook unhooks. Once the
// call has returned, the previous hook is no longer running nor called.
DSCUD_EXPORT unsigned char dscSetCountHook(DSCB board, DSCCOUNTHOOK hook, void *context);
// Ports A (0), B (1) and C (2).
DSCUD_EXPORT unsigned char dscDIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value);
DSCUD_EXPORT unsigned char dscDIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value);
// The DMM-32's four-bit port (port 0).
DSCUD_EXPORT unsigned char dscDMM32DIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value);
DSCUD_EXPORT unsigned char dscDMM32DIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value);
DSCUD_EXPORT unsigned char dscADSetSettings(DSCB board, DSCADSETTINGS *settings);
DSCUD_EXPORT unsigned char dscADScan(DSCB board, DSCADSCAN *scan, DSCSAMPLE *sample_values);
DSCUD_EXPORT unsigned char dscADCodeToVoltage(DSCB board, DSCADSETTINGS settings, DSCSAMPLE code, double *voltage);
DSCUD_EXPORT unsigned char dscGetLastError(ERRPARAMS *errparams);
DSCUD_EXPORT const char *dscGetErrorString(unsigned char error_code);
}

// The driver behind the calls: one virtual per call, same arguments and result.
class DSCUD_EXPORT DscudDriver
{
public:
    virtual ~DscudDriver();
    virtual unsigned char dscOpenBoard(unsigned char boardtype, DSCCB *dsccb, unsigned char dioConfig, DSCB *board) = 0;
    virtual unsigned char dscCloseBoard(DSCB board) = 0;
    virtual unsigned char dscSetCountHook(DSCB board, DSCCOUNTHOOK hook, void *context) = 0;
    virtual unsigned char dscDIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value) = 0;
    virtual unsigned char dscDIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value) = 0;
    virtual unsigned char dscDMM32DIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value) = 0;
    virtual unsigned char dscDMM32DIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value) = 0;
    virtual unsigned char dscADSetSettings(DSCB board, DSCADSETTINGS *settings) = 0;
    virtual unsigned char dscADScan(DSCB board, DSCADSCAN *scan, DSCSAMPLE *sample_values) = 0;
    virtual unsigned char dscADCodeToVoltage(DSCB board, DSCADSETTINGS settings, DSCSAMPLE code, double *voltage) = 0;
    virtual unsigned char dscGetLastError(ERRPARAMS *errparams) = 0;
    virtual const char *dscGetErrorString(unsigned char error_code) = 0;
};

namespace dscud {
// Installs the driver that the calls reach (null: none). The caller keeps
// ownership and must not delete the driver while a call may still run.
DSCUD_EXPORT void setDriver(DscudDriver *driver);
DSCUD_EXPORT DscudDriver *driver();
} // namespace dscud
