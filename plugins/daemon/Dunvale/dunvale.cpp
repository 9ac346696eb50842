/*
 * Brings the device named by a link file onto the value bus and keeps the connection alive. load()
 * claims the instance, checks the file, builds the transport, then the blocks and the two timers,
 * and ends with the first reconnect(). From there state changes drive the work: connected starts
 * the read timer, whose ticks reach the readable blocks through SignalRead, and unconnected stops
 * it and arms the retry timer, which calls reconnect() again. unload() takes everything down,
 * blocks before transport.
 */
#include "dunvale.h"
#include "attached.h"
#include "dunvalelog.h"
#include "memoryheap.h"
#include "modbusrtutransport.h"
#include "modbussubscription.h"
#include "modbustcptransport.h"
#include "parameterlines.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcDunvale, "tarn.dunvale")

using namespace modbuslink;

Dunvale::Dunvale() : m_status(QStringLiteral("Dunvale"), lcDunvale()) {}

Dunvale::~Dunvale()
{
    // Unloads while the members still exist; the QObject base would delete the child timers only
    // after m_status and m_outage are gone.
    if (m_rule.isHeld())
        unload(m_rule.holder());
}

const QString Dunvale::RequestLocalPluginDesc()
{
    return tr("Modbus Master Connects to Drom Scanning Equipment");
}

void Dunvale::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Dunvale::Alarm(const QString &text)
{
    m_status.alarm(text);
}

void Dunvale::Error(const QString &text)
{
    m_status.error(text);
}

void Dunvale::Message(const QString &text)
{
    m_status.message(text);
}

void Dunvale::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    // An instance that cannot start holds nothing: the next one may start.
    auto failStart = [this, UniqueID](const QString &text) {
        qCDebug(lcDunvale) << "Create Modbus Device FAILED";
        m_rule.release(UniqueID);
        m_status.failStart(this, UniqueID, text);
    };
    id = UniqueID;
    m_instanceName = InstanceName;
    m_outage = tarn::LinkOutage(m_status, InstanceName, QString(), 5);
    Prefix = InstanceName.isEmpty() ? QStringLiteral("SModbusLink.") : InstanceName;

    const QStringList lines = MemoryHeap::toQStringList(Arguments);
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(lines).unknownLines({}, {configWord()}));
    const QString path = configPath(lines);
    if (path.isEmpty()) {
        failStart(QStringLiteral("Cannot Found Modbus Config File"));
        return;
    }
    const LinkFile file = readLinkFile(path, LinkRole::Client, Prefix);
    const QString fault = deviceFault(file, path);
    for (const QString &text : file.errors) {
        // Without a CONNTYPE the fault can be fileError itself; skipping that text here lets it be
        // told once, by failStart.
        if (fault.isEmpty() || text != file.fileError)
            Error(text);
    }
    if (!fault.isEmpty()) {
        failStart(m_status.notStarted(InstanceName, fault));
        return;
    }
    // Must come before the loop, because the blocks take the modbusDevice pointer when they are
    // built.
    makeDevice(file);

    for (const LinkEntry &entry : file.entries) {
        // A refused entry gets no block, and the remaining entries still load.
        if (!entry.refusal.isEmpty())
            continue;
        auto *block = new Attached<modbusSubscription>(entry.info, entry.hasDevice ? modbusDevice : nullptr, this);
        m_blocks.append(block);
        if (entry.info.readable())
            connect(this, &Dunvale::SignalRead, block, &modbusSubscription::SlotReadData, Qt::QueuedConnection);
        // Every block hears its changes: a written block sends them, a block
        // that is not written says so once.
        if (entry.hasDevice)
            connect(block, &Subscription::SignalEventOccured, block, &modbusSubscription::SlotEventOccured,
                    Qt::QueuedConnection);
    }

    // Left stopped here: reads begin only when onStateChanged() sees the connected state.
    timerRead = new QTimer(this);
    timerRead->setInterval(1000);
    connect(timerRead, &QTimer::timeout, this, &Dunvale::timeoutRead);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Dunvale::reconnect);
    connect(modbusDevice, &ModbusTransport::stateChanged, this,
            [this](QModbusDevice::State state) { onStateChanged(int(state)); });
    connect(modbusDevice, &ModbusTransport::dropped, this, &Dunvale::deviceLost);
    connect(modbusDevice, &ModbusTransport::answered, this, &Dunvale::deviceAnswered);
    // Comes last, so that a state change it triggers finds both timers and the connections in
    // place.
    reconnect();
}

QString Dunvale::deviceFault(const LinkFile &file, const QString &path) const
{
    if (!file.hasConnType)
        return file.fileError.isEmpty() ? QStringLiteral("Modbus config file \"%1\" names no CONNTYPE").arg(path)
                                        : file.fileError;
    // Type 1 is TCP and needs a host and a port from 1 to 65535, so 0 and 65536 are refused. Every
    // other type is taken as serial and needs only a PORT that is not blank.
    if (file.connectionType == 1) {
        const TcpAddress address = tcpAddress(file.port);
        if (address.host.isEmpty() || address.port < 1 || address.port > 65535)
            return QStringLiteral("PORT \"%1\" of Modbus config file \"%2\" names no host and port to connect to")
                .arg(file.port, path);
    } else if (file.port.trimmed().isEmpty()) {
        return QStringLiteral("Modbus config file \"%1\" names no serial PORT").arg(path);
    }
    return QString();
}

void Dunvale::makeDevice(const LinkFile &file)
{
    connectionType = file.connectionType;
    port = file.port;
    parity = file.parity;
    baud = file.baud;
    dataBits = file.dataBits;
    stopBits = file.stopBits;
    svrAddress = file.svrAddress;
    // Splits on the same test as deviceFault(), which has already accepted the address or serial
    // port used here.
    if (connectionType == 1) {
        auto *tcp = new ModbusTcpTransport(this);
        const TcpAddress address = tcpAddress(port);
        tcp->setAddress(address.host, address.port);
        modbusDevice = tcp;
    } else {
        auto *rtu = new ModbusRtuTransport(this);
        rtu->setSerial(port, parity, baud, dataBits, stopBits);
        modbusDevice = rtu;
    }
}

void Dunvale::unload(int UniqueID)
{
    // An instance that was refused at load does not hold the rule, so unloading it leaves the
    // running one untouched.
    if (!m_rule.holds(UniqueID))
        return;
    // Blocks first: they hold the device.
    qDeleteAll(m_blocks);
    m_blocks.clear();
    delete timerRead;
    timerRead = nullptr;
    delete m_retry;
    m_retry = nullptr;
    if (modbusDevice) {
        // Signals are cut before the disconnect; otherwise a drop reported while closing would
        // reach deviceLost() and be told as an outage.
        disconnect(modbusDevice, nullptr, this, nullptr);
        modbusDevice->disconnectDevice();
        delete modbusDevice;
        modbusDevice = nullptr;
    }
    m_connectWhenUnconnected = false;
    m_wasConnected = false;
    m_outage.reset();
    m_rule.release(UniqueID);
}

void Dunvale::reconnect()
{
    if (!modbusDevice)
        return;
    switch (modbusDevice->state()) {
    case QModbusDevice::UnconnectedState:
        connectNow();
        return;
    case QModbusDevice::ConnectingState:
    case QModbusDevice::ConnectedState:
        // Set before disconnectDevice(), since the unconnected state may be reported inside that
        // call. onStateChanged() then starts m_retry with 0 ms, and the second pass through here
        // finds the device unconnected and connects.
        m_connectWhenUnconnected = true;
        modbusDevice->disconnectDevice();
        return;
    case QModbusDevice::ClosingState:
        m_connectWhenUnconnected = true;
        return;
    }
}

void Dunvale::connectNow()
{
    modbusDevice->setTimeout(1000);
    if (!modbusDevice->connectDevice())
        qCDebug(lcDunvale) << "Modbus Connect FAILED";
}

void Dunvale::onStateChanged(int state)
{
    const auto s = QModbusDevice::State(state);
    qCDebug(lcDunvale).noquote() << QStringLiteral("Modbus Client State Changed: %1 (%2)").arg(state).arg(stateName(s));
    if (s == QModbusDevice::UnconnectedState) {
        if (timerRead)
            timerRead->stop();
        if (!m_retry)
            return;
        // A disconnect that reconnect() asked for is no outage. Otherwise m_wasConnected, still
        // holding the old connection's result, selects between a closed connection and a failed
        // attempt, so it is cleared only afterwards.
        if (!m_connectWhenUnconnected && modbusDevice)
            deviceLost(m_wasConnected
                           ? QStringLiteral("the connection was closed: %1").arg(modbusDevice->errorString())
                           : QStringLiteral("cannot connect: %1").arg(modbusDevice->errorString()));
        m_wasConnected = false;
        // The next attempt runs from the event loop, never inside the
        // device's own state change.
        m_retry->start(m_connectWhenUnconnected ? 0 : 5000);
        m_connectWhenUnconnected = false;
    } else if (s == QModbusDevice::ConnectedState) {
        m_wasConnected = true;
        if (timerRead)
            timerRead->start();
    }
}

void Dunvale::timeoutRead()
{
    emit SignalRead();
}

QString Dunvale::deviceText() const
{
    return QStringLiteral("the Modbus device at %1").arg(modbusDevice ? modbusDevice->where() : port);
}

void Dunvale::deviceLost(const QString &why)
{
    // Set on each loss because load() creates m_outage with an empty device text, before the
    // transport exists.
    m_outage.setDevice(deviceText());
    m_outage.lost(why);
}

void Dunvale::deviceAnswered()
{
    // The outage ends with an answer, not with the connected state: a serial port can open with no
    // device replying on it.
    m_outage.back();
}
