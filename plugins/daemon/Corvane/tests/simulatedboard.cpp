/*
 * Simulates one board in memory as a DscudDriver: a test installs it, sets inputs and voltages,
 * and reads back the bytes that were written. Apart from the two error queries, the driver calls
 * take m_mutex and pass through enter(), which counts them, injects failures and checks the
 * handle. Count pulses run the hook on a separate thread under m_hookMutex, which is taken before
 * m_mutex wherever both are held.
 */
#include "simulatedboard.h"

#include <cmath>
#include <cstring>
#include <thread>

SimulatedBoard::SimulatedBoard(unsigned char boardType, unsigned short baseAddress, unsigned char irq)
    : m_boardType(boardType), m_baseAddress(baseAddress), m_irq(irq), m_volts(boardType == DSC_DMM32 ? 32 : 16, 0.0)
{
    // Covers all values of an unsigned char, so dscGetErrorString can index without a range check.
    for (int code = 0; code < 256; ++code)
        m_errorStrings[code] = "board error " + std::to_string(code);
}

SimulatedBoard::~SimulatedBoard()
{
    // Removes the driver only if it is still this board, so one installed later stays in place.
    if (m_installed && dscud::driver() == this)
        dscud::setDriver(nullptr);
}

void SimulatedBoard::install()
{
    m_installed = true;
    dscud::setDriver(this);
}

bool SimulatedBoard::isOpen() const
{
    QMutexLocker locker(&m_mutex);
    return m_open;
}

unsigned char SimulatedBoard::dioConfig() const
{
    QMutexLocker locker(&m_mutex);
    return m_dioConfig;
}

DSCADSETTINGS SimulatedBoard::lastSettings() const
{
    QMutexLocker locker(&m_mutex);
    return m_settings;
}

void SimulatedBoard::setInput(int port, unsigned char byte)
{
    QMutexLocker locker(&m_mutex);
    // Other port numbers are ignored. PortD keeps four bits: 0xF3 is stored as 0x03.
    if (port >= 0 && port < 4)
        m_inputs[port] = port == PortD ? (byte & 0x0F) : byte;
}

QVector<QPair<int, int>> SimulatedBoard::outputs() const
{
    QMutexLocker locker(&m_mutex);
    return m_outputs;
}

QVector<int> SimulatedBoard::outputsTo(int port) const
{
    QVector<int> bytes;
    // outputs() returns a copy made under the lock, so the loop needs no lock of its own.
    for (const auto &out : outputs())
        if (out.first == port)
            bytes << out.second;
    return bytes;
}

void SimulatedBoard::clearOutputs()
{
    QMutexLocker locker(&m_mutex);
    m_outputs.clear();
}

void SimulatedBoard::setVolts(int channel, double v)
{
    QMutexLocker locker(&m_mutex);
    if (channel >= 0 && channel < m_volts.size())
        m_volts[channel] = v;
}

DSCSAMPLE SimulatedBoard::code(double v)
{
    // Uses the 10 V bipolar scale whatever settings were sent: 5 V gives 16384, and 10 V gives
    // 32768, which is clamped to 32767 to fit the sample type.
    const double c = std::round(v * 32768.0 / 10.0);
    return static_cast<DSCSAMPLE>(std::max(-32768.0, std::min(32767.0, c)));
}

void SimulatedBoard::failConversionOf(DSCSAMPLE c)
{
    QMutexLocker locker(&m_mutex);
    // Failure goes by code, not by channel: every channel whose voltage yields this code fails to
    // convert.
    m_badCodes.insert(c);
}

void SimulatedBoard::setFailure(Call call, unsigned char c, const QString &text)
{
    QMutexLocker locker(&m_mutex);
    // The failure repeats on each such call until it is set again; code 0 ends it, since enter()
    // tests for nonzero.
    m_failures[call] = c;
    m_failureTexts[call] = text;
}

int SimulatedBoard::calls(Call call) const
{
    return m_calls[call].load();
}

bool SimulatedBoard::hooked() const
{
    QMutexLocker locker(&m_mutex);
    return m_hook != nullptr;
}

bool SimulatedBoard::pulses(const QVector<Pulse> &list)
{
    if (!hooked())
        return false;
    // The hook runs on a thread other than the caller's, as it would with a driver's interrupt
    // thread.
    std::thread interrupt([this, list] {
        for (const Pulse &p : list) {
            {
                // This lock ends with the inner block, before the hook runs, because a hook that
                // reads the board takes m_mutex again.
                QMutexLocker locker(&m_mutex);
                // The preset bit is active low. With 0x09 set before, direction true and onPreset
                // true give 0x0B; onPreset false gives 0x0F.
                m_inputs[PortD] = static_cast<unsigned char>((p.direction ? 0x02 : 0) | (p.onPreset ? 0 : 0x04) |
                                                             (m_inputs[PortD] & 0x09));
            }
            QMutexLocker hookLocker(&m_hookMutex);
            // Tested again for each pulse, because the hook may be removed between two pulses.
            if (m_hook)
                m_hook(m_context);
        }
    });
    // On return all pulses have been handled. The caller must not hold a lock that the hook needs,
    // or this waits forever.
    interrupt.join();
    return true;
}

// Records the error for dscGetLastError; the caller holds m_mutex. Successful calls do not clear
// it, so the record keeps the last failure.
unsigned char SimulatedBoard::fail(unsigned char c, const QString &text)
{
    m_lastCode = c;
    m_lastText = text.toStdString();
    return c;
}

unsigned char SimulatedBoard::enter(Call call, DSCB board)
{
    // Counted first, so calls() includes the failed ones. An injected failure then wins over the
    // handle check, and opening skips that check because no handle exists yet.
    ++m_calls[call];
    if (m_failures[call] != 0)
        return fail(m_failures[call], m_failureTexts[call]);
    if (call != OpenCall && (!m_open || board != Handle))
        return fail(BadHandle, QStringLiteral("no such board handle"));
    return 0;
}

unsigned char SimulatedBoard::dscOpenBoard(unsigned char boardtype, DSCCB *dsccb, unsigned char config, DSCB *board)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(OpenCall, 0))
        return r;
    // Type, address and interrupt must all match. On a mismatch *board is left unwritten.
    if (!dsccb || boardtype != m_boardType || dsccb->boardtype != m_boardType ||
        dsccb->base_address != m_baseAddress || dsccb->int_level != m_irq)
        return fail(NoSuchBoard, QStringLiteral("no board of type %1 at 0x%2 with interrupt %3")
                                     .arg(boardtype)
                                     .arg(dsccb ? dsccb->base_address : 0, 0, 16)
                                     .arg(dsccb ? dsccb->int_level : 0));
    m_open = true;
    m_dioConfig = config;
    *board = Handle;
    return 0;
}

unsigned char SimulatedBoard::dscCloseBoard(DSCB board)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(CloseCall, board))
        return r;
    // The hook stays set, and dscSetCountHook rejects the handle from here on, so unhooking has to
    // come before closing.
    m_open = false;
    return 0;
}

unsigned char SimulatedBoard::dscSetCountHook(DSCB board, DSCCOUNTHOOK hook, void *context)
{
    // Waits for a running interrupt before the hook changes.
    QMutexLocker hookLocker(&m_hookMutex);
    // Writing the hook under both mutexes lets pulses() read it under m_hookMutex and hooked()
    // under m_mutex.
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(HookCall, board))
        return r;
    m_hook = hook;
    m_context = context;
    return 0;
}

unsigned char SimulatedBoard::dscDIOInputByte(DSCB board, unsigned char port, unsigned char *value)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(InputCall, board))
        return r;
    if (port > 2)
        return fail(NoSuchBoard, QStringLiteral("no port %1").arg(port));
    *value = m_inputs[port];
    return 0;
}

unsigned char SimulatedBoard::dscDIOOutputByte(DSCB board, unsigned char port, unsigned char value)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(OutputCall, board))
        return r;
    if (port > 2)
        return fail(NoSuchBoard, QStringLiteral("no port %1").arg(port));
    // Written bytes are only logged and do not reach m_inputs, so reading the port back still
    // gives what setInput stored.
    m_outputs.append(qMakePair(int(port), int(value)));
    return 0;
}

unsigned char SimulatedBoard::dscDMM32DIOInputByte(DSCB board, unsigned char port, unsigned char *value)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(Dmm32InputCall, board))
        return r;
    if (m_boardType != DSC_DMM32 || port != 0)
        return fail(NoSuchBoard, QStringLiteral("no DMM-32 port %1").arg(port));
    *value = m_inputs[PortD];
    return 0;
}

unsigned char SimulatedBoard::dscDMM32DIOOutputByte(DSCB board, unsigned char port, unsigned char value)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(Dmm32OutputCall, board))
        return r;
    if (m_boardType != DSC_DMM32 || port != 0)
        return fail(NoSuchBoard, QStringLiteral("no DMM-32 port %1").arg(port));
    // Port 0 of this call is logged as PortD, which keeps it apart from port A, also number 0.
    m_outputs.append(qMakePair(int(PortD), int(value)));
    return 0;
}

unsigned char SimulatedBoard::dscADSetSettings(DSCB board, DSCADSETTINGS *settings)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(SettingsCall, board))
        return r;
    m_settings = *settings;
    return 0;
}

unsigned char SimulatedBoard::dscADScan(DSCB board, DSCADSCAN *scan, DSCSAMPLE *samples)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(ScanCall, board))
        return r;
    if (scan->low_channel > scan->high_channel || scan->high_channel >= m_volts.size())
        return fail(NoSuchBoard, QStringLiteral("no channels %1 to %2").arg(scan->low_channel).arg(scan->high_channel));
    // Samples are packed from index 0: a scan of channels 4 to 7 fills samples[0] to samples[3].
    // The buffer must hold high - low + 1 entries.
    for (int ch = scan->low_channel; ch <= scan->high_channel; ++ch)
        samples[ch - scan->low_channel] = code(m_volts.at(ch));
    return 0;
}

unsigned char SimulatedBoard::dscADCodeToVoltage(DSCB board, DSCADSETTINGS settings, DSCSAMPLE c, double *voltage)
{
    QMutexLocker locker(&m_mutex);
    if (const unsigned char r = enter(ConvertCall, board))
        return r;
    // A failed conversion returns before *voltage is written, so the caller's old value remains.
    if (m_badCodes.contains(c))
        return fail(ConversionFailed, QStringLiteral("code %1 out of calibration").arg(c));
    // Full scale: range 0 5 V, 1 10 V; bipolar codes span -32768 to 32767.
    const double span = settings.range == 0 ? 5.0 : 10.0;
    *voltage = settings.polarity == 0 ? c * span / 32768.0 : (c + 32768.0) * span / 65536.0;
    return 0;
}

unsigned char SimulatedBoard::dscGetLastError(ERRPARAMS *errparams)
{
    // Skips enter(), so asking for the error is neither counted nor able to replace the record
    // being read.
    QMutexLocker locker(&m_mutex);
    errparams->ErrCode = m_lastCode;
    std::strncpy(errparams->errstring, m_lastText.c_str(), sizeof errparams->errstring - 1);
    // strncpy adds no terminator when the text fills the space, so the last byte is set here;
    // longer texts are cut to 127 characters.
    errparams->errstring[sizeof errparams->errstring - 1] = '\0';
    return 0;
}

const char *SimulatedBoard::dscGetErrorString(unsigned char error_code)
{
    return m_errorStrings[error_code].c_str();
}
