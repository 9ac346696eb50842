/*
 * Forwards the C calls of the board layer to one driver object, held in a process-wide atomic
 * pointer that setDriver replaces. Each call loads the pointer once into a local, so its null test
 * and its use see the same object even when another thread swaps the driver in between. With no
 * driver installed, the board calls return DSC_NO_DRIVER and leave their output arguments
 * unwritten, while the two error calls still give an answer of their own.
 */
#include "dscud.h"

#include <atomic>

namespace {
std::atomic<DscudDriver *> g_driver{nullptr};
const char kNoDriver[] = "no board driver installed";
} // namespace

DscudDriver::~DscudDriver() = default;

namespace dscud {
void setDriver(DscudDriver *driver)
{
    // Only swaps the pointer: it does not wait for calls already running in the previous driver.
    g_driver.store(driver);
}

DscudDriver *driver()
{
    return g_driver.load();
}
} // namespace dscud

extern "C" {

unsigned char dscOpenBoard(unsigned char boardtype, DSCCB *dsccb, unsigned char dioConfig, DSCB *board)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscOpenBoard(boardtype, dsccb, dioConfig, board) : DSC_NO_DRIVER;
}

unsigned char dscCloseBoard(DSCB board)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscCloseBoard(board) : DSC_NO_DRIVER;
}

unsigned char dscSetCountHook(DSCB board, DSCCOUNTHOOK hook, void *context)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscSetCountHook(board, hook, context) : DSC_NO_DRIVER;
}

unsigned char dscDIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscDIOInputByte(board, port, digital_value) : DSC_NO_DRIVER;
}

unsigned char dscDIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscDIOOutputByte(board, port, digital_value) : DSC_NO_DRIVER;
}

unsigned char dscDMM32DIOInputByte(DSCB board, unsigned char port, unsigned char *digital_value)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscDMM32DIOInputByte(board, port, digital_value) : DSC_NO_DRIVER;
}

unsigned char dscDMM32DIOOutputByte(DSCB board, unsigned char port, unsigned char digital_value)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscDMM32DIOOutputByte(board, port, digital_value) : DSC_NO_DRIVER;
}

unsigned char dscADSetSettings(DSCB board, DSCADSETTINGS *settings)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscADSetSettings(board, settings) : DSC_NO_DRIVER;
}

unsigned char dscADScan(DSCB board, DSCADSCAN *scan, DSCSAMPLE *sample_values)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscADScan(board, scan, sample_values) : DSC_NO_DRIVER;
}

unsigned char dscADCodeToVoltage(DSCB board, DSCADSETTINGS settings, DSCSAMPLE code, double *voltage)
{
    DscudDriver *d = dscud::driver();
    return d ? d->dscADCodeToVoltage(board, settings, code, voltage) : DSC_NO_DRIVER;
}

unsigned char dscGetLastError(ERRPARAMS *errparams)
{
    DscudDriver *d = dscud::driver();
    // With a driver, errparams goes through unchecked; the null test below covers only the case
    // without one.
    if (d)
        return d->dscGetLastError(errparams);
    if (errparams) {
        errparams->ErrCode = DSC_NO_DRIVER;
        errparams->errstring[0] = '\0';
    }
    // Success even without a driver, because the record itself was obtained: the missing driver
    // shows in ErrCode, with an empty text.
    return DSC_NO_ERROR;
}

const char *dscGetErrorString(unsigned char error_code)
{
    DscudDriver *d = dscud::driver();
    if (d)
        return d->dscGetErrorString(error_code);
    // Both texts are string literals, so the returned pointer stays valid and the caller must not
    // free it.
    return error_code == DSC_NO_DRIVER ? kNoDriver : "unknown error";
}

} // extern "C"
