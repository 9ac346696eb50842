#pragma once
// libquessel: the calls through which the scanner plugin talks to a LabJack
// U6. Each call forwards, unchanged, to the device object installed in the
// process with quessel::setDevice(): the driver of a real U6, or a simulated
// one in tests. Without a device, openUSBConnection gives null and every
// other call fails with QUESSEL_NO_DEVICE (or does nothing).
//
// A call that returns a number returns 0 on success. A negative result means
// that the device could not be reached: it is gone from USB (unplugged,
// powered off), a transfer failed, or the handle is not that of an open
// device; such a handle stays useless, also once the device is back, and is
// only closed. A positive result is the U6's own error code from its reply:
// the device is there and refused.
#include <cstdint>

#if defined(QUESSEL_LIBRARY)
#define QUESSEL_EXPORT __attribute__((visibility("default")))
#else
#define QUESSEL_EXPORT
#endif

typedef void *HANDLE;

// The calibration record of a U6, read once and passed to every analog read.
struct U6_CALIBRATION_INFORMATION
{
    uint8_t prodID;
    uint8_t hiRes;
    double ccConstants[40];
};

// Results that mean the device cannot be reached: a call made while no
// device is installed; a USB transfer that failed; the device gone from USB.
enum { QUESSEL_NO_DEVICE = -1, QUESSEL_IO_ERROR = -5, QUESSEL_DEVICE_GONE = -19 };

extern "C" {
// Opens the U6 with that local id (-1: the first one found); null when none.
QUESSEL_EXPORT HANDLE openUSBConnection(int localID);
QUESSEL_EXPORT long closeUSBConnection(HANDLE handle);
// Fills the calibration record.
QUESSEL_EXPORT long getCalibrationInfo(HANDLE handle, U6_CALIBRATION_INFORMATION *info);
// Sets up the two timers on digital lines 0 and 1 as a quadrature counter.
QUESSEL_EXPORT int ConfigQuadratureModeTimers(HANDLE handle);
// Reads digital line channel into *state (0 or 1).
QUESSEL_EXPORT long eDI(HANDLE handle, long channel, long *state);
// Drives digital line channel to state (0 or 1).
QUESSEL_EXPORT long eDO(HANDLE handle, long channel, long state);
// Sets the quadrature count to zero: the next read counts from here.
QUESSEL_EXPORT long PresetQuadratureModeCount(HANDLE handle);
// Reads the signed quadrature count into counts[0]; counts holds two doubles.
QUESSEL_EXPORT long ReadQuadratureModeCount(HANDLE handle, double *counts);
// Reads analog channels 0 to count - 1 into values, in volts, converted with
// the calibration record.
QUESSEL_EXPORT int ezADCS(HANDLE handle, U6_CALIBRATION_INFORMATION *info, double *values, int count);
// Reads the 24 digital lines: states[w] holds lines 8w to 8w + 7, line 8w in
// bit 0; first and states each hold three words.
QUESSEL_EXPORT int ezDIOREAD(HANDLE handle, unsigned *first, unsigned *states);
}

// The device behind the calls: one virtual per call, same arguments and result.
class QUESSEL_EXPORT QuesselDevice
{
public:
    virtual ~QuesselDevice();
    virtual HANDLE openUSBConnection(int localID) = 0;
    virtual long closeUSBConnection(HANDLE handle) = 0;
    virtual long getCalibrationInfo(HANDLE handle, U6_CALIBRATION_INFORMATION *info) = 0;
    virtual int ConfigQuadratureModeTimers(HANDLE handle) = 0;
    virtual long eDI(HANDLE handle, long channel, long *state) = 0;
    virtual long eDO(HANDLE handle, long channel, long state) = 0;
    virtual long PresetQuadratureModeCount(HANDLE handle) = 0;
    virtual long ReadQuadratureModeCount(HANDLE handle, double *counts) = 0;
    virtual int ezADCS(HANDLE handle, U6_CALIBRATION_INFORMATION *info, double *values, int count) = 0;
    virtual int ezDIOREAD(HANDLE handle, unsigned *first, unsigned *states) = 0;
};

namespace quessel {
// Installs the device that the calls reach (null: none). The caller keeps
// ownership and must not delete the device while a call may still run.
QUESSEL_EXPORT void setDevice(QuesselDevice *device);
QUESSEL_EXPORT QuesselDevice *device();

// Whether a result means that the device cannot be reached over its handle.
inline bool unreachable(long result)
{
    return result < 0;
}
} // namespace quessel
