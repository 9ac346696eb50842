/*
 * Passes each C call on to the device object held in one process-wide atomic pointer. setDevice()
 * swaps that pointer; a call loads it once and then works with its own copy, adding no lock and no
 * check of the arguments. With null installed, opening gives a null handle and the other calls
 * give QUESSEL_NO_DEVICE, which is negative, so a caller sees a missing driver as an unreachable
 * device.
 */
#include "quessel.h"

#include <atomic>

namespace {
std::atomic<QuesselDevice *> g_device{nullptr};
} // namespace

// Defined out of line so that the class's vtable has its home in this library.
QuesselDevice::~QuesselDevice() = default;

namespace quessel {
void setDevice(QuesselDevice *device)
{
    g_device.store(device);
}

QuesselDevice *device()
{
    return g_device.load();
}
} // namespace quessel

extern "C" {

HANDLE openUSBConnection(int localID)
{
    // The pointer is loaded once into d: testing and calling through two separate loads could meet
    // a null that setDevice() stored in between.
    QuesselDevice *d = quessel::device();
    return d ? d->openUSBConnection(localID) : nullptr;
}

long closeUSBConnection(HANDLE handle)
{
    QuesselDevice *d = quessel::device();
    return d ? d->closeUSBConnection(handle) : QUESSEL_NO_DEVICE;
}

long getCalibrationInfo(HANDLE handle, U6_CALIBRATION_INFORMATION *info)
{
    QuesselDevice *d = quessel::device();
    return d ? d->getCalibrationInfo(handle, info) : QUESSEL_NO_DEVICE;
}

int ConfigQuadratureModeTimers(HANDLE handle)
{
    QuesselDevice *d = quessel::device();
    return d ? d->ConfigQuadratureModeTimers(handle) : QUESSEL_NO_DEVICE;
}

long eDI(HANDLE handle, long channel, long *state)
{
    QuesselDevice *d = quessel::device();
    return d ? d->eDI(handle, channel, state) : QUESSEL_NO_DEVICE;
}

long eDO(HANDLE handle, long channel, long state)
{
    QuesselDevice *d = quessel::device();
    return d ? d->eDO(handle, channel, state) : QUESSEL_NO_DEVICE;
}

long PresetQuadratureModeCount(HANDLE handle)
{
    QuesselDevice *d = quessel::device();
    return d ? d->PresetQuadratureModeCount(handle) : QUESSEL_NO_DEVICE;
}

long ReadQuadratureModeCount(HANDLE handle, double *counts)
{
    QuesselDevice *d = quessel::device();
    return d ? d->ReadQuadratureModeCount(handle, counts) : QUESSEL_NO_DEVICE;
}

int ezADCS(HANDLE handle, U6_CALIBRATION_INFORMATION *info, double *values, int count)
{
    QuesselDevice *d = quessel::device();
    return d ? d->ezADCS(handle, info, values, count) : QUESSEL_NO_DEVICE;
}

int ezDIOREAD(HANDLE handle, unsigned *first, unsigned *states)
{
    QuesselDevice *d = quessel::device();
    return d ? d->ezDIOREAD(handle, first, states) : QUESSEL_NO_DEVICE;
}

} // extern "C"
