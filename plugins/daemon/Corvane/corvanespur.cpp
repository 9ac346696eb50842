/*
 * Runs one board: a timer moves port lines and analog readings between the driver and published
 * subscriptions, while on the DMM-32 a count interrupt tracks the head position. The constructor
 * reads the settings, Rebuild makes the subscriptions, InitAthena or InitDmm32 fills the driver
 * record, openBoard opens the board and hooks the interrupt, and the timer starts last. Each tick,
 * SlotTimeOut reads inputs, writes outputs, scans the analog channels and publishes the position
 * if a pulse came in. Interrupt and tick share Counter, Calibrated and m_moved; the port and scan
 * wrappers hold lock during their driver calls.
 */
#include "corvanespur.h"
#include "balancedsubscription.h"
#include "corvane.h"
#include "corvanesubscription.h"
#include "parameterlines.h"
#include "publicationregistration.h"
#include "residentsubscription.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"

#include <QTimer>
#include <QtDebug>

namespace {
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}

// A value that does not convert counts as 0.0: "12.5" gives 12.5, "abc" gives 0.0. A slope of
// "abc" would therefore put each position at the intercept.
double number(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? d : 0.0;
}

// User-data numbers of the settings and the head position.
enum Event {
    // These numbers are set as user data on the tracked subscriptions and come back as udata in
    // the event slots, which choose the action by them. Two settings with the same number could
    // not be told apart.
    PresetEvent = 32,
    SlopeEvent = 34,
    InterceptEvent = 35,
    IncrementEvent = 37,
    HeadPositionEvent = 38,
    InvertDirectionEvent = 39,
};

constexpr int kMinCycleMs = 10;
constexpr int kAnalogChannelsAthena = 16;
constexpr int kAnalogChannelsDmm32 = 32;
// outputByte takes DO line indexes modulo this number, so DO lines must be added in groups of
// three.
constexpr int kDoLines = 3;
} // namespace

// The keys that load accepts besides PREFIX. A key read in the constructor but missing here would
// be reported as unknown.
QStringList CorvaneSpur::settingKeys()
{
    return {QStringLiteral("SCANNER"), QStringLiteral("CYCLETIME"), QStringLiteral("APORT"),
            QStringLiteral("BPORT"),   QStringLiteral("CPORTH"),    QStringLiteral("CPORTL"),
            QStringLiteral("device"),  QStringLiteral("IOADDRESS"), QStringLiteral("IOIRQ")};
}

CorvaneSpur::CorvaneSpur(QString Prefix, ZentVArray &Parameters, QObject *parent) : QObject(parent), prefix(Prefix)
{
    _databox = -1.0;
    isScanner = true;
    timer = nullptr;

    ADCCycleTime = new ResidentSubscription(correntName(QStringLiteral("ADCCycleTime")),
                                            QStringLiteral("CycleTime In ms Seconds"), GetCloudInstance());
    ZentVArray cycleDefault{QVariant(1000)};
    GetCloudInstance()->UseRetainedData(ADCCycleTime, cycleDefault);

    const tarn::ParameterLines lines(Parameters);
    // QVariant turns "false", "0" and an empty text into false and other texts into true, so "no"
    // still means a scanner. The result picks the default port directions below.
    if (!QVariant(lines.text(QStringLiteral("SCANNER"), QStringLiteral("true"))).toBool()) {
        isScanner = false;
        qCDebug(lcCorvane) << "corvane setup for io cabinet!";
    }

    Calibrated = false;
    Counter = 0.0;
    // -1 means that no direction has been seen yet; the first counted pulse replaces it with 0 or
    // 1.
    DirHistory = -1;
    CurrentDirection = -1;

    // Text that is no number becomes 0 and is raised to the minimum like any shorter time: "abc"
    // and "5" both give 10 ms.
    m_cycleTime = lines.text(QStringLiteral("CYCLETIME"), QStringLiteral("10")).toInt();
    if (m_cycleTime < kMinCycleMs)
        m_cycleTime = kMinCycleMs;

    // A port without a setting of its own takes the default of the installation: port B is an
    // input on a scanner and an output on a cabinet. Line names, the mode byte and the port
    // methods depend on these four results, so they are settled before Rebuild and openBoard.
    const auto direction = [&](const char *key, const char *scanner, const char *cabinet) {
        const QString fallback = QLatin1String(isScanner ? scanner : cabinet);
        return correctPortDirection(lines.text(QLatin1String(key), fallback));
    };
    APort = direction("APORT", "OUT", "OUT");
    BPort = direction("BPORT", "INPUT", "OUT");
    CPortH = direction("CPORTH", "OUT", "INPUT");
    CPortL = direction("CPORTL", "INPUT", "INPUT");

    const QVariant device(lines.text(QStringLiteral("device"), QStringLiteral("DMM32")));
    if (algo::smath::Contains(QStringLiteral("ATHENA"), device, true)) {
        BOARD_TYPE = AthenaBoard;
        IOIRQ = 5;
        IOADDRESS = 0x280;
    } else if (algo::smath::Contains(QStringLiteral("DMM32"), device, true)) {
        BOARD_TYPE = Dmm32Board;
        IOIRQ = 7;
        IOADDRESS = 0x300;
    }
    // Without a known board the instance stays idle: no line subscriptions, no driver call and no
    // timer.
    if (BOARD_TYPE == 0)
        return;

    const bool athena = BOARD_TYPE == AthenaBoard;
    bool ok = false;
    // Read as hexadecimal, so "280" gives 0x280, which is 640. Text that does not parse leaves ok
    // false and keeps the default address set with the board type.
    const uint address =
        lines.text(QStringLiteral("IOADDRESS"), QLatin1String(athena ? "280" : "300")).toUInt(&ok, 16);
    if (ok)
        IOADDRESS = int(address);
    // Unlike the address, the interrupt is read as a decimal number.
    const uint irq = lines.text(QStringLiteral("IOIRQ"), QLatin1String(athena ? "5" : "7")).toUInt(&ok, 10);
    if (ok)
        IOIRQ = int(irq);

    // Rebuild must come before openBoard, because the interrupt handler uses the preset setting
    // and the increment made there. The driver record must also be filled before the board is
    // opened with it.
    Rebuild();
    if (athena)
        InitAthena();
    else
        InitDmm32();
    openBoard();

    // Started even when the board could not be opened; SlotTimeOut tests m_boardOpen on each tick.
    timer = new QTimer();
    connect(timer, &QTimer::timeout, this, &CorvaneSpur::SlotTimeOut);
    timer->setInterval(m_cycleTime);
    timer->start();
}

// Stops both sources of work first, the timer and then, through closeBoard, the count interrupt,
// because both use the subscriptions deleted after them.
CorvaneSpur::~CorvaneSpur()
{
    delete timer;
    timer = nullptr;
    closeBoard();
    qDeleteAll(allSubs);
    qDeleteAll(allAdcs);
    qDeleteAll(allDiffAdcs);
    for (QList<Subscription *> *lines : {&APortSubs, &BPortSubs, &CLPortSubs, &CHPortSubs, &DOPortSubs})
        qDeleteAll(*lines);
    for (QList<ResidentSubscription *> *flags : {&APortInvert, &BPortInvert, &CLPortInvert, &CHPortInvert, &DOPortInvert})
        qDeleteAll(*flags);
    delete ADCCycleTime;
}

// Any text containing "input", in upper or lower case, makes an input. Everything else makes an
// output, even "IN".
CorvaneSpur::PortDirection CorvaneSpur::correctPortDirection(QString str)
{
    return str.toUpper().contains(QStringLiteral("INPUT")) ? INPUT : OUTPUT;
}

// Bit 3 of port A as an output becomes "APort.Output.3" before correntName is applied.
QString CorvaneSpur::lineName(const QString &portWord, PortDirection direction, int bit) const
{
    return correntName(QStringLiteral("%1.%2.%3")
                           .arg(portWord, direction == INPUT ? QStringLiteral("Input") : QStringLiteral("Output"))
                           .arg(bit));
}

// Hands the defaults over as the table's retained data. On the DMM-32, Rebuild then reads the
// names back from the table and not from the defaults, so entry i must stay the name of line or
// channel i.
ResidentSubscription *CorvaneSpur::nameTable(const QString &key, const QString &description,
                                             const QStringList &defaults)
{
    auto *table = new ResidentSubscription(correntName(key), description, GetCloudInstance());
    ZentVArray values(defaults.size());
    for (int i = 0; i < defaults.size(); ++i)
        values[i] = defaults.at(i);
    GetCloudInstance()->UseRetainedData(table, values);
    allOwnerSubs.append(table);
    return table;
}

// Publishes false at once, so readLines and outputByte find a defined state before the first tick.
void CorvaneSpur::addLine(const QString &name, QList<Subscription *> &lines)
{
    auto *line = new Subscription(name);
    line->Update(QVariant(false), 0, localTag());
    lines.append(line);
}

// readLines and outputByte pair flags and lines by index, so each flag must be added in the same
// order as its line.
void CorvaneSpur::addInvertFlag(const QString &key, QList<ResidentSubscription *> &flags)
{
    auto *flag = new ResidentSubscription(correntName(key), QStringLiteral("Invert = true"), GetCloudInstance());
    GetCloudInstance()->UseRetainedData(flag, QVariant(false));
    flags.append(flag);
}

// Tracking starts after the default is handed over, so a change made during that call does not
// reach the slot. Rebuild therefore reads the increment and the direction flag itself afterwards.
ResidentSubscription *CorvaneSpur::setting(const QString &key, const QString &description,
                                           const QVariant &defaultValue, int userData)
{
    auto *s = new ResidentSubscription(correntName(key), description, GetCloudInstance());
    GetCloudInstance()->UseRetainedData(s, defaultValue);
    TrackEvent(s, userData);
    allOwnerSubs.append(s);
    return s;
}

// Needs the port directions and BOARD_TYPE, which decide the names and the lists. The order in the
// lists matters to the rest of the class: index i is bit i of ports A to C, or channel i of the
// analog scan.
void CorvaneSpur::Rebuild()
{
    // 1. The name tables.
    const auto generated = [this](const QString &word, PortDirection direction, int n) {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << lineName(word, direction, i);
        return names;
    };
    QStringList mapped;
    QStringList single;
    // Names count from 1 and driver channels from 0, so Mapped.ADC.1 belongs to channel 0.
    for (int n = 1; n <= kAnalogChannelsDmm32; ++n) {
        mapped << correntName(QStringLiteral("Mapped.ADC.%1").arg(n));
        single << correntName(QStringLiteral("SingleEnded.ADC.%1").arg(n));
    }
    APortNames = nameTable(QStringLiteral("NAMES_APORT"), QStringLiteral("Actual Names of the APORT"),
                           generated(QStringLiteral("APort"), APort, 8));
    BPortNames = nameTable(QStringLiteral("NAMES_BPORT"), QStringLiteral("Actual Names of the BPORT"),
                           generated(QStringLiteral("BPort"), BPort, 8));
    CLPortNames = nameTable(QStringLiteral("NAMES_CLPORT"), QStringLiteral("Actual Names of the CLPORT"),
                            generated(QStringLiteral("CLPort"), CPortL, 4));
    CHPortNames = nameTable(QStringLiteral("NAMES_CHPORT"), QStringLiteral("Actual Names of the CHPORT"),
                            generated(QStringLiteral("CHPort"), CPortH, 4));
    DOPortNames = nameTable(QStringLiteral("NAMES_DOPORT"), QStringLiteral("Actual Names of the DOPORT"),
                            generated(QStringLiteral("DOPort"), OUTPUT, 4));
    ADCMappedNames = nameTable(QStringLiteral("NAMES_MAPPEDADC"), QStringLiteral("Actual Names"), mapped);
    ADCNames = nameTable(QStringLiteral("NAMES_ADC"), QStringLiteral("Actual Names"), single);

    // 2. The two-value publications.
    const auto twoValues = [this](const QString &key, const QString &description, const QVariant &first) {
        auto *s = new Attached<CorvaneSubscription>(correntName(key), description, nullptr, false);
        s->SetValue(first);
        // allSubs owns the object, and the destructor deletes it through this list; the member
        // pointers set below merely refer to it.
        allSubs.append(s);
        return s;
    };
    calibratedState = twoValues(QStringLiteral("TacCalibratedState"), QStringLiteral("Calibrated to Preset"), false);
    IDataboxPosition = twoValues(QStringLiteral("CurrentDataBox"), QStringLiteral("Current DataBox Position"), 0.0);
    IHeadPosition = twoValues(QStringLiteral("CurrentHeadDataBoxPosition"),
                              QStringLiteral("Current Head Position, Units are in units defined in preset"), 0.0);
    Counter = 0.0;
    // Connected after the first value is set, so the initial 0.0 is not taken for a position given
    // from outside.
    TrackEventIO(IHeadPosition, HeadPositionEvent);

    // 3. The board's channels and lines.
    const auto entry = [](ResidentSubscription *table, int i) { return table->getSnglValue(i).toString(); };
    if (BOARD_TYPE == AthenaBoard) {
        // The Athena takes the generated names directly. Its tables are made above, but a name
        // changed there does not rename its lines, unlike on the DMM-32.
        for (int n = 1; n <= kAnalogChannelsAthena; ++n)
            allAdcs.append(new Attached<BalancedSubscription>(this, mapped.at(n - 1),
                                                              QStringLiteral("Adc From Athena Mapped to Databoxes")));
        for (int n = 1; n <= kAnalogChannelsAthena; ++n)
            allDiffAdcs.append(new Subscription(single.at(n - 1)));
        for (int i = 0; i < 8; ++i) {
            addLine(lineName(QStringLiteral("APort"), APort, i), APortSubs);
            addInvertFlag(QStringLiteral("APortInvert.%1").arg(i), APortInvert);
        }
        for (int i = 0; i < 8; ++i) {
            addLine(lineName(QStringLiteral("BPort"), BPort, i), BPortSubs);
            addInvertFlag(QStringLiteral("BPortInvert.%1").arg(i), BPortInvert);
        }
        for (int i = 0; i < 4; ++i) {
            addLine(lineName(QStringLiteral("CLPort"), CPortL, i), CLPortSubs);
            addInvertFlag(QStringLiteral("CLPortInvert.%1").arg(i), CLPortInvert);
        }
        for (int i = 0; i < 4; ++i) {
            addLine(lineName(QStringLiteral("CHPort"), CPortH, i), CHPortSubs);
            addInvertFlag(QStringLiteral("CHPortInvert.%1").arg(i), CHPortInvert);
        }
    } else if (BOARD_TYPE == Dmm32Board) {
        for (int i = 0; i < kAnalogChannelsDmm32; ++i)
            allAdcs.append(new Attached<BalancedSubscription>(this, entry(ADCMappedNames, i),
                                                              QStringLiteral("Adc From DMM32 Mapped to Databoxes")));
        for (int i = 0; i < kAnalogChannelsDmm32; ++i)
            allDiffAdcs.append(new Subscription(entry(ADCNames, i)));
        for (int i = 0; i < 8; ++i) {
            addLine(entry(APortNames, i), APortSubs);
            addInvertFlag(QStringLiteral("APortInvert.%1").arg(i), APortInvert);
        }
        for (int i = 0; i < 8; ++i) {
            addLine(entry(BPortNames, i), BPortSubs);
            addInvertFlag(QStringLiteral("BPortInvert.%1").arg(i), BPortInvert);
        }
        for (int i = 0; i < 4; ++i) {
            addLine(entry(CLPortNames, i), CLPortSubs);
            addInvertFlag(QStringLiteral("CLPortInvert.%1").arg(i), CLPortInvert);
        }
        for (int i = 0; i < 4; ++i) {
            addLine(entry(CHPortNames, i), CHPortSubs);
            addInvertFlag(QStringLiteral("CHPortInvert.%1").arg(i), CHPortInvert);
        }
        for (int i = 0; i < kDoLines; ++i) {
            addLine(entry(DOPortNames, i), DOPortSubs);
            addInvertFlag(QStringLiteral("DOPortInvert.%1").arg(i), DOPortInvert);
        }
        // A second set of lines under the generated names, for the same three DO bits. It gets no
        // invert flags, and outputByte merges both sets.
        for (int i = 0; i < kDoLines; ++i)
            addLine(lineName(QStringLiteral("DOPort"), OUTPUT, i), DOPortSubs);
    }

    // 4. The retained settings.
    IPresetPosition = setting(QStringLiteral("PresetOffset.mm"), QStringLiteral("Preset Offset Position mm"),
                              QVariant(200), PresetEvent);
    ISlopeMMtoDBX = setting(QStringLiteral("DataboxSlope"), QStringLiteral("Slope Conversion, mm to dbx"),
                            QVariant(1.0), SlopeEvent);
    IInterceptMMtoDBX = setting(QStringLiteral("DataboxIntercept"), QStringLiteral("Intercept Conversion, mm to dbx"),
                                QVariant(0), InterceptEvent);
    TacPulseIncrement = setting(QStringLiteral("TacPulseUnitIncrement"), QStringLiteral("Pulse To Unit Conversion"),
                                QVariant(1.0), IncrementEvent);
    // Kept as a plain number for the interrupt handler, which needs it at each pulse.
    // SlotUserDataEventOccured refreshes it when the setting changes.
    UnitIncrement = number(TacPulseIncrement->getSnglValue(0));
    InvertDir = setting(QStringLiteral("InvertDirectionToCalibrate"), QStringLiteral("Invert Direction Input"),
                        QVariant(false), InvertDirectionEvent);
    CalDirection = InvertDir->getSnglValue(0).toBool();
}

// Starts from a fresh record, so nothing is carried over in fields not set here. The address is
// cut to 16 bits and the interrupt to 8: 0x10280 would become 0x0280.
void CorvaneSpur::InitAthena()
{
    dsccb_Struct = DSCCB();
    dscb_Handle = 0;
    dsccb_Struct.boardtype = AthenaBoard;
    dsccb_Struct.base_address = static_cast<unsigned short>(IOADDRESS & 0xFFFF);
    dsccb_Struct.int_level = static_cast<unsigned char>(IOIRQ & 0xFF);
}

void CorvaneSpur::InitDmm32()
{
    dsccb_Struct = DSCCB();
    dscb_Handle = 0;
    dsccb_Struct.boardtype = Dmm32Board;
    dsccb_Struct.base_address = static_cast<unsigned short>(IOADDRESS & 0xFFFF);
    dsccb_Struct.int_level = static_cast<unsigned char>(IOIRQ & 0xFF);
    dsccb_Struct.dma_level = 3;
}

// The wrappers call this inside the lock, right after the failed call, since another driver call
// could replace the last-error record. Empty texts are dropped so that the join leaves no stray
// blank.
QString CorvaneSpur::driverError(unsigned char code)
{
    ERRPARAMS record{};
    dscGetLastError(&record);
    errorParams = record;
    QStringList parts{QString::fromLocal8Bit(dscGetErrorString(code)), QString::fromLocal8Bit(record.errstring)};
    parts.removeAll(QString());
    return parts.join(QLatin1Char(' '));
}

void CorvaneSpur::openBoard()
{
    const QString board = QStringLiteral("%1 board at 0x%2 (interrupt %3)")
                              .arg(BOARD_TYPE == AthenaBoard ? QStringLiteral("Athena") : QStringLiteral("DMM-32"))
                              .arg(IOADDRESS, 0, 16)
                              .arg(IOIRQ);
    // Opened into a local handle, so a failed open leaves dscb_Handle as it was.
    DSCB handle = 0;
    unsigned char r;
    QString why;
    {
        QMutexLocker locker(&lock);
        r = dscOpenBoard(BOARD_TYPE, &dsccb_Struct, DIOMaskABC(), &handle);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0) {
        tarn::reportError(QStringLiteral("Corvane %1: %2 could not be opened: %3").arg(prefix, board, why), lcCorvane());
        return;
    }
    // Stored before the hook is set, because the handler reads the port through this handle as
    // soon as a pulse arrives.
    dscb_Handle = handle;
    m_boardOpen = true;
    r = dscSetCountHook(dscb_Handle, BOARD_TYPE == Dmm32Board ? &CorvaneSpur::Dmm32CountIrq : &CorvaneSpur::AthenaCountIrq,
                        this);
    // A failed hook is reported but leaves the board open: lines and analog channels still work,
    // while no pulse is counted.
    if (r != 0)
        tarn::reportError(QStringLiteral("Corvane %1: the count interrupt of the %2 could not be hooked: %3")
                              .arg(prefix, board, driverError(r)),
                          lcCorvane());
}

void CorvaneSpur::closeBoard()
{
    if (!m_boardOpen)
        return;
    // Unhooked first: once this returns, no count interrupt runs in this instance.
    dscSetCountHook(dscb_Handle, nullptr, nullptr);
    // Taken only after unhooking: a handler still finishing needs this lock to read the port, so
    // unhooking while holding it could block both sides.
    QMutexLocker locker(&lock);
    dscCloseBoard(dscb_Handle);
    m_boardOpen = false;
}

// The lock covers the call and the fetch of its error text, so the text belongs to this call;
// logging waits until the lock is free. 0 means success, and only then may the byte be used.
unsigned char CorvaneSpur::__dscDIOInputByte(unsigned char port, unsigned char *value)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscDIOInputByte(dscb_Handle, port, value);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral("__dscDIOInputByte error: ") + why;
    return r;
}

// Follows __dscDIOInputByte, for the separate digital port of the DMM-32 that readPort knows as
// DPORT. The count interrupt also comes through here, so the lock is shared between it and the
// tick.
unsigned char CorvaneSpur::__dscDMM32DIOInputByte(unsigned char port, unsigned char *value)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscDMM32DIOInputByte(dscb_Handle, port, value);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral("__dscDIOInputByte error: ") + why;
    return r;
}

// Sends the byte as given; writePort has already inverted it.
unsigned char CorvaneSpur::__dscDIOOutputByte(unsigned char port, unsigned char value)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscDIOOutputByte(dscb_Handle, port, value);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral("__dscDIOOutputByte error: ") + why;
    return r;
}

unsigned char CorvaneSpur::__dscDMM32DIOOutputByte(unsigned char port, unsigned char value)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscDMM32DIOOutputByte(dscb_Handle, port, value);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral("__dscDIOOutputByte error: ") + why;
    return r;
}

// readADCS calls this before each scan and gives up if it fails, so no samples are taken under
// unknown settings.
unsigned char CorvaneSpur::__dscADSetSettings(DSCADSETTINGS *settings)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscADSetSettings(dscb_Handle, settings);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral(" error :") + why;
    return r;
}

unsigned char CorvaneSpur::__dscADScan(DSCADSCAN *scan, DSCSAMPLE *samples)
{
    QString why;
    unsigned char r;
    {
        QMutexLocker locker(&lock);
        r = dscADScan(dscb_Handle, scan, samples);
        if (r != 0)
            why = driverError(r);
    }
    if (r != 0)
        qCDebug(lcCorvane).noquote() << QStringLiteral(" error :") + why;
    return r;
}

unsigned char CorvaneSpur::__dscADCodeToVoltage(DSCADSETTINGS settings, DSCSAMPLE code, double *volts)
{
    const unsigned char r = dscADCodeToVoltage(dscb_Handle, settings, code, volts);
    if (r != 0) {
        QString why;
        {
            QMutexLocker locker(&lock);
            why = driverError(r);
        }
        qCDebug(lcCorvane).noquote() << QStringLiteral("dscADCodeToVoltage error Athena:") + why;
    }
    return r;
}

bool CorvaneSpur::readPort(PortName port, unsigned char &value)
{
    if (BOARD_TYPE != AthenaBoard && BOARD_TYPE != Dmm32Board) {
        value = 0;
        return false;
    }
    unsigned char byte = 0;
    switch (port) {
    case APORT:
    case BPORT:
        // A port set as output is not read from the board: A and B report 255, the halves of C
        // report 0, and the call still succeeds.
        if ((port == APORT ? APort : BPort) == OUTPUT) {
            value = 255;
            return true;
        }
        if (__dscDIOInputByte(port == APORT ? 0 : 1, &byte) != 0)
            return false;
        value = static_cast<unsigned char>(~byte);
        return true;
    case CLOWPORT:
        if (CPortL == OUTPUT) {
            value = 0;
            return true;
        }
        if (__dscDIOInputByte(2, &byte) != 0)
            return false;
        value = static_cast<unsigned char>(~byte) & 0x0F;
        return true;
    case CHIGHPORT:
        if (CPortH == OUTPUT) {
            value = 0;
            return true;
        }
        if (__dscDIOInputByte(2, &byte) != 0)
            return false;
        // The high half moves down to bits 0 to 3: raw 0xE0 becomes 0x0E, and 0x01 after the
        // inversion.
        value = static_cast<unsigned char>(~(byte >> 4)) & 0x0F;
        return true;
    case DPORT:
        if (BOARD_TYPE != Dmm32Board) {
            value = 0;
            return true;
        }
        if (__dscDMM32DIOInputByte(0, &byte) != 0)
            return false;
        value = static_cast<unsigned char>(~byte) & 0x0F;
        return true;
    }
    return false;
}

// Drops the success flag, so a failed read and a port with all lines off both give 0. Callers that
// must tell them apart use readPort.
unsigned char CorvaneSpur::readDIO(PortName port)
{
    unsigned char value = 0;
    readPort(port, value);
    return value;
}

// value has 1 for on and is inverted for the board: 0x05 goes to port A as 0xFA. A port set as
// input returns false without a driver call.
bool CorvaneSpur::writePort(PortName port, unsigned char value)
{
    if (BOARD_TYPE != AthenaBoard && BOARD_TYPE != Dmm32Board)
        return false;
    const unsigned char v = static_cast<unsigned char>(~value);
    switch (port) {
    case APORT:
        return APort == OUTPUT && __dscDIOOutputByte(0, v) == 0;
    case BPORT:
        return BPort == OUTPUT && __dscDIOOutputByte(1, v) == 0;
    // Both halves of port C share one byte, so writing one must carry the other along. With an
    // output high half, m_lastC 0xE0 and value 0x03, the byte is 0xE0 | 0x0C = 0xEC.
    case CLOWPORT: {
        if (CPortL != OUTPUT)
            return false;
        // An output high half keeps the bits last written to it.
        const unsigned char high =
            CPortH == OUTPUT ? (m_lastC & 0xF0) : static_cast<unsigned char>(readDIO(CHIGHPORT) << 4);
        const unsigned char byte = high | (v & 0x0F);
        if (__dscDIOOutputByte(2, byte) != 0)
            return false;
        // Kept only after a successful write; otherwise a later write of the other half would
        // carry bits that the board never took.
        m_lastC = byte;
        return true;
    }
    case CHIGHPORT: {
        if (CPortH != OUTPUT)
            return false;
        const unsigned char low = CPortL == OUTPUT ? (m_lastC & 0x0F) : readDIO(CLOWPORT);
        // Value 0x01 inverts to 0xFE, and its low four bits move up to 0xE0. Bits 4 to 7 of value
        // are dropped.
        const unsigned char byte = static_cast<unsigned char>((v & 0x0F) << 4) | low;
        if (__dscDIOOutputByte(2, byte) != 0)
            return false;
        m_lastC = byte;
        return true;
    }
    case DPORT:
        return BOARD_TYPE == Dmm32Board && __dscDMM32DIOOutputByte(0, v & 0x0F) == 0;
    }
    return false;
}

void CorvaneSpur::writeDIO(PortName port, unsigned char value)
{
    writePort(port, value);
}

// Sets up the converter, scans channels 0 to n - 1 in one call and converts the samples to volts.
// When it returns false, values has not been touched.
bool CorvaneSpur::readADCS(ZentVArray &values)
{
    const int n = BOARD_TYPE == Dmm32Board ? kAnalogChannelsDmm32 : BOARD_TYPE == AthenaBoard ? kAnalogChannelsAthena : 0;
    if (n == 0)
        return false;
    DSCADSETTINGS settings{};
    settings.current_channel = 0;
    settings.gain = 0;
    settings.range = 1;
    settings.polarity = 0;
    settings.load_cal = 1;
    if (__dscADSetSettings(&settings) != 0)
        return false;
    // Sized for the larger board, so the 16 samples of the Athena fit as well.
    DSCSAMPLE samples[kAnalogChannelsDmm32] = {};
    DSCADSCAN scan{};
    scan.low_channel = 0;
    scan.high_channel = static_cast<unsigned char>(n - 1);
    scan.gain = 0;
    scan.sample_values = samples;
    if (__dscADScan(&scan, samples) != 0)
        return false;
    if (values.size() != n)
        values.resize(n);
    // A sample that does not convert leaves the former entry of its channel in place, and the
    // other channels are still updated.
    for (int i = 0; i < n; ++i) {
        double volts = 0.0;
        if (__dscADCodeToVoltage(settings, samples[i], &volts) == 0)
            values[i] = QVariant(volts);
    }
    return true;
}

// Counts one pulse for the instance handed to dscSetCountHook as context. Direction 0 adds the
// increment and 1 subtracts it: with 0.5, a Counter of 12 becomes 12.5 or 11.5. The new position
// is published by the next tick, not here.
void CorvaneSpur::Dmm32CountIrq(void *context)
{
    auto *spur = static_cast<CorvaneSpur *>(context);
    unsigned char port = 0;
    // A pulse whose direction and preset bits cannot be read is not counted.
    if (!spur->readPort(DPORT, port))
        return;
    // readPort has inverted the byte, so inverting again brings back the raw bits. Raw 0x02 gives
    // preset (2 >> 2) & 1 = 0 and direction (2 >> 1) & 1 = 1.
    const unsigned char s = static_cast<unsigned char>(~port) & 0x0F;
    const int preset = (s >> 2) & 1;
    int direction = (s >> 1) & 1;
    // The swap comes before any use of direction, so counting and the preset logic follow the same
    // sense.
    if (spur->CalDirection.value())
        direction = direction ? 0 : 1;
    spur->CurrentDirection = direction;
    if (spur->DirHistory.value() == -1)
        spur->DirHistory = direction;
    const double increment = spur->UnitIncrement.value();
    spur->Counter = spur->Counter.value() + (direction == 1 ? -increment : increment);
    if (preset == 0) {
        // A preset bit of 0 marks the preset point. It calibrates only in direction 0, and once
        // calibrated only after the preset was last met in direction 1, so a run of pulses on the
        // point does not reset the count each time.
        if (direction == 0 && (spur->DirHistory.value() != 0 || !spur->Calibrated.value())) {
            const double p = spur->getPresetPostion();
            // A negative preset is replaced by the present count, a positive one such as 200
            // becomes the count, and 0 accepts the count as it is. Only the last two cases set
            // Calibrated.
            if (p < 0) {
                spur->setPresetPostion(spur->Counter.value());
            } else if (p > 0) {
                spur->Counter = p;
                spur->Calibrated = true;
            } else {
                spur->Calibrated = true;
            }
        }
        // Recorded only at the preset point, so turning round elsewhere does not permit a new
        // calibration.
        spur->DirHistory = direction;
    }
    // Set last, so a tick that sees the flag also finds the new Counter.
    spur->m_moved = true;
}

void CorvaneSpur::AthenaCountIrq(void *context)
{
    Q_UNUSED(context)
}

// Builds the port mode byte for dscOpenBoard, adding one bit for each input to the fixed 0x80. The
// scanner defaults, with B and the low half of C as inputs, give 0x80 | 0x02 | 0x01 = 0x83.
unsigned char CorvaneSpur::DIOMaskABC() const
{
    unsigned char mask = 0x80;
    if (APort == INPUT)
        mask |= 0x10;
    if (BPort == INPUT)
        mask |= 0x02;
    if (CPortH == INPUT)
        mask |= 0x08;
    if (CPortL == INPUT)
        mask |= 0x01;
    return mask;
}

// Turns a bit number into its mask: "3" gives 8. Text that is no number counts as bit 0 and gives
// 1; a number outside 0 to 7 gives 255.
unsigned char CorvaneSpur::correntBit(QString text)
{
    bool ok = false;
    int n = text.toInt(&ok, 10);
    if (!ok)
        n = 0;
    return n >= 0 && n <= 7 ? static_cast<unsigned char>(1u << n) : 255;
}

void CorvaneSpur::TrackEvent(Subscription *ns, QVariant v)
{
    ns->setUserData(v);
    connect(ns, &Subscription::SignalUserDataEventOccured, this, &CorvaneSpur::SlotUserDataEventOccured);
}

// The head position has its own slot because it is published by this class and can also be set
// from outside.
void CorvaneSpur::TrackEventIO(Subscription *ns, QVariant v)
{
    ns->setUserData(v);
    connect(ns, &Subscription::SignalUserDataEventOccured, this, &CorvaneSpur::SlotUserIODataEventOccured);
}

double CorvaneSpur::getPresetPostion()
{
    return IPresetPosition ? number(IPresetPosition->getSnglValue(0)) : 0.0;
}

void CorvaneSpur::setPresetPostion(double value)
{
    if (IPresetPosition)
        IPresetPosition->Update(QVariant(value), 0, localTag());
}

void CorvaneSpur::ComputePosition()
{
    // One copy serves both publications, since a pulse may change Counter between them.
    const double position = Counter.value();
    if (Calibrated.value() && IDataboxPosition) {
        const double slope = ISlopeMMtoDBX ? number(ISlopeMMtoDBX->getSnglValue(0)) : 1.0;
        const double intercept = IInterceptMMtoDBX ? number(IInterceptMMtoDBX->getSnglValue(0)) : 0.0;
        // With slope 2 and intercept 10, a count of 5 gives databox 20. A count of -8 gives -6,
        // which is published as 0.
        double databox = slope * position + intercept;
        if (databox < 0)
            databox = 0;
        IDataboxPosition->Update(QVariant(databox), 0, localTag());
        _databox = databox;
    }
    // Published even before calibration. The tag "real" lets SlotUserIODataEventOccured tell this
    // update from a position set elsewhere.
    if (IHeadPosition)
        IHeadPosition->Update(QVariant(position), 0, QVariant(QStringLiteral("real")));
}

// A new preset, slope or intercept publishes the position again at once. A new increment or
// direction flag only refreshes the cached value: it acts on later pulses, and the count so far
// stays.
void CorvaneSpur::SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    const int n = udata.toInt();
    switch (n) {
    case PresetEvent:
    case SlopeEvent:
    case InterceptEvent:
    case HeadPositionEvent:
        ComputePosition();
        break;
    case IncrementEvent:
        if (TacPulseIncrement)
            UnitIncrement = number(TacPulseIncrement->getSnglValue(0));
        break;
    case InvertDirectionEvent:
        if (InvertDir)
            CalDirection = InvertDir->getSnglValue(0).toBool();
        break;
    default:
        qCDebug(lcCorvane) << "user data" << n;
        break;
    }
}

void CorvaneSpur::SlotUserIODataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(index)
    Q_UNUSED(count)
    if (udata.toInt() != HeadPositionEvent || !IHeadPosition)
        return;
    // Without this test a position published by ComputePosition could come back and overwrite
    // pulses counted since.
    if (src.toString().contains(QStringLiteral("real")))
        return;
    // A position from outside becomes the count that later pulses build on; Calibrated stays as it
    // is.
    Counter = number(IHeadPosition->getSnglValue(0));
}

void CorvaneSpur::readLines(PortName port, const QList<Subscription *> &lines,
                            const QList<ResidentSubscription *> &flags)
{
    unsigned char byte = 0;
    // On a failed read the lines keep their last published state.
    if (!readPort(port, byte))
        return;
    for (int bit = 0; bit < lines.size() && bit < 8; ++bit) {
        bool on = (byte >> bit) & 1u;
        if (bit < flags.size() && flags.at(bit)->getSnglValue(0).toBool())
            on = !on;
        const QVariant present = lines.at(bit)->getSnglValue(0);
        // Publishing only changes keeps a steady input from causing an update on each tick. A line
        // without a valid value is published in any case.
        if (!present.isValid() || present.toBool() != on)
            lines.at(bit)->Update(QVariant(on), 0, localTag());
    }
}

// The counterpart of readLines: joins the line states, with their invert flags applied, into a
// byte with 1 for on. The inversion for the board is left to writePort.
unsigned char CorvaneSpur::outputByte(PortName port) const
{
    const QList<Subscription *> *lines = nullptr;
    const QList<ResidentSubscription *> *flags = nullptr;
    switch (port) {
    case APORT: lines = &APortSubs; flags = &APortInvert; break;
    case BPORT: lines = &BPortSubs; flags = &BPortInvert; break;
    case CLOWPORT: lines = &CLPortSubs; flags = &CLPortInvert; break;
    case CHIGHPORT: lines = &CHPortSubs; flags = &CHPortInvert; break;
    case DPORT: lines = &DOPortSubs; flags = &DOPortInvert; break;
    }
    unsigned char byte = 0;
    for (int i = 0; i < lines->size(); ++i) {
        // The DO port's second three lines drive bits 0-2 again, without invert flags.
        const int bit = port == DPORT ? i % kDoLines : i;
        bool on = lines->at(i)->getSnglValue(0).toBool();
        if (i < flags->size() && flags->at(i)->getSnglValue(0).toBool())
            on = !on;
        if (on)
            byte |= static_cast<unsigned char>(1u << bit);
    }
    return byte;
}

void CorvaneSpur::writeOutputs()
{
    const auto write = [this](PortName port) {
        const unsigned char byte = outputByte(port);
        if (m_lastOutput[port] == byte)
            return;
        // Remembered only when the write succeeded, so a failed byte is tried again on the next
        // tick.
        if (writePort(port, byte))
            m_lastOutput[port] = byte;
    };
    if (APort == OUTPUT)
        write(APORT);
    if (BPort == OUTPUT)
        write(BPORT);
    if (CPortL == OUTPUT)
        write(CLOWPORT);
    if (CPortH == OUTPUT)
        write(CHIGHPORT);
    if (BOARD_TYPE == Dmm32Board)
        write(DPORT);
}

void CorvaneSpur::scan()
{
    if (!readADCS(m_volts))
        return;
    for (int i = 0; i < allDiffAdcs.size() && i < m_volts.size(); ++i) {
        const QVariant present = allDiffAdcs.at(i)->getSnglValue(0);
        if (present != m_volts.at(i))
            allDiffAdcs.at(i)->Update(m_volts.at(i), 0, localTag());
    }
    // The plain voltages above are published at any time, but the databox profiles need a known
    // position and so wait for calibration.
    if (!Calibrated.value())
        return;
    const double slope = ISlopeMMtoDBX ? number(ISlopeMMtoDBX->getSnglValue(0)) : 1.0;
    const double intercept = IInterceptMMtoDBX ? number(IInterceptMMtoDBX->getSnglValue(0)) : 0.0;
    // Not raised to 0 as in ComputePosition: insertValue refuses positions at or below 0, so such
    // readings are left out of the profile.
    const QVariant databox(slope * Counter.value() + intercept);
    for (int i = 0; i < allAdcs.size() && i < m_volts.size(); ++i)
        allAdcs.at(i)->insertValue(m_volts.at(i), databox);
}

void CorvaneSpur::SlotTimeOut()
{
    if (!m_boardOpen)
        return;
    if (APort == INPUT)
        readLines(APORT, APortSubs, APortInvert);
    if (BPort == INPUT)
        readLines(BPORT, BPortSubs, BPortInvert);
    if (CPortL == INPUT)
        readLines(CLOWPORT, CLPortSubs, CLPortInvert);
    if (CPortH == INPUT)
        readLines(CHIGHPORT, CHPortSubs, CHPortInvert);
    writeOutputs();
    scan();
    // The flag is cleared before the position is computed. A pulse arriving meanwhile sets it
    // again, and the next tick publishes that one.
    if (m_moved.exchange(false))
        ComputePosition();
    // The interrupt handler only sets Calibrated; its publication happens here, on the tick.
    if (calibratedState)
        calibratedState->SetValue(Calibrated.value());
}
