/*
 * Runs one Modbus server for one plugin instance. load() claims the instance, reads the link file,
 * creates the TCP or RTU server and its blocks, sizes the register map and connects the device;
 * reaching the connected state emits svrConnected, which makes the blocks fill their registers. A
 * start that fails after the claim goes through failStart(), which undoes what was built. On a
 * serial line, portGone() and reopen() then alternate through a single-shot timer until the port
 * opens again.
 */
#include "holvend.h"
#include "attached.h"
#include "clientgate.h"
#include "holvendlog.h"
#include "memoryheap.h"
#include "modsvrsubscription.h"
#include "parameterlines.h"
#include "serialportwatch.h"

#include <QHostAddress>
#include <QModbusRtuSerialSlave>
#include <QModbusTcpServer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcHolvend, "tarn.holvend")

using namespace modbuslink;

Holvend::Holvend() : m_status(QStringLiteral("Holvend"), lcHolvend()) {}

Holvend::~Holvend()
{
    // The id comes from the rule because the destructor has none of its own; unload() ignores any
    // id that does not hold the plugin.
    if (m_rule.isHeld())
        unload(m_rule.holder());
}

const QString Holvend::RequestLocalPluginDesc()
{
    return tr("Modbus Slave Connects to Drom Scanning Equipment");
}

void Holvend::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Holvend::Alarm(const QString &text)
{
    m_status.alarm(text);
}

void Holvend::Error(const QString &text)
{
    m_status.error(text);
}

void Holvend::Message(const QString &text)
{
    m_status.message(text);
}

void Holvend::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        // Goes to m_status directly: the member failStart() would call release() and take down the
        // server of the instance that is already running.
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    m_instanceName = InstanceName;

    const QStringList lines = MemoryHeap::toQStringList(Arguments);
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(lines).unknownLines({}, {configWord()}));
    const QString path = configPath(lines);
    if (path.isEmpty()) {
        failStart(UniqueID, QStringLiteral("Cannot Found Modbus Config File"));
        return;
    }
    const LinkFile file = readLinkFile(path, LinkRole::Server, QString());
    // Without a server the file's own fault is the reason the instance does not start.
    const bool serves = file.hasConnType;
    // When nothing can be served, the file's own fault is held back here, since it becomes the
    // reason in the "not started" text below and would otherwise be told twice.
    for (const QString &text : file.errors) {
        if (serves || text != file.fileError)
            Error(text);
    }
    if (!serves) {
        const QString why = file.fileError.isEmpty()
                                ? QStringLiteral("Modbus config file \"%1\" names no CONNTYPE").arg(path)
                                : file.fileError;
        Error(m_status.notStarted(InstanceName, why));
        failStart(UniqueID, QStringLiteral("Could not create Modbus server."));
        return;
    }
    connectionType = file.connectionType;
    port = file.port;
    parity = file.parity;
    baud = file.baud;
    dataBits = file.dataBits;
    stopBits = file.stopBits;
    svrAddress = file.svrAddress;
    m_hasClients = file.hasClients;
    m_clients = file.clients;
    if (connectionType == 1)
        modbusDevice = new QModbusTcpServer(this);
    else
        modbusDevice = new QModbusRtuSerialSlave(this);
    for (const LinkEntry &entry : file.entries) {
        // A refused entry gets no block and does not widen the register map; the remaining entries
        // are still served.
        if (!entry.refusal.isEmpty())
            continue;
        ModSvrSubInfo info;
        info.tagName = entry.info.tagName;
        info.startAdr = entry.info.startAdr;
        info.length = entry.info.length;
        info.datatype = entry.info.datatype;
        info.littleEndian = entry.info.littleEndian;
        info.byteSwap = entry.info.byteSwap;
        auto *block = new Attached<ModSvrSubscription>(info, entry.hasDevice ? modbusDevice : nullptr, this);
        m_blocks.append(block);
        connect(this, &Holvend::svrConnected, block, &ModSvrSubscription::SlotSvrFirstStart);
        // The map has to reach one past the last register. A block at 100 with 4 values of 32 bits
        // spans 8 registers and gives 108. The sum can be 65536, so it is kept in 32 bits.
        maxDataAdr = qMax(maxDataAdr, quint32(info.startAdr + block->span()));
    }
    QModbusDataUnitMap map;
    // The map starts at register 0 whatever the first block's address is, so registers in gaps
    // between blocks exist too and start as 0.
    map.insert(QModbusDataUnit::HoldingRegisters,
               QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>(int(maxDataAdr))));
    modbusDevice->setMap(map);
    const QString fault = configure();
    if (!fault.isEmpty()) {
        failStart(UniqueID, m_status.notStarted(InstanceName, fault));
        return;
    }
    // Connected before connectDevice(), because the change to the connected state is what triggers
    // the first copy of the publications into the registers.
    connect(modbusDevice, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        onStateChanged(int(state));
    });
    connect(modbusDevice, &QModbusDevice::errorOccurred, this, &Holvend::handleDeviceError);
    if (connectionType == 0) {
        // The outage handling is for serial ports only. It is set up before the port is opened, so
        // a port that fails right after opening already has its timer.
        m_outage = tarn::LinkOutage(m_status, InstanceName, QStringLiteral("the serial port %1").arg(port),
                                    ReopenMs / 1000);
        m_reopen = new QTimer(this);
        m_reopen->setSingleShot(true);
        m_reopen->setInterval(ReopenMs);
        connect(m_reopen, &QTimer::timeout, this, &Holvend::reopen);
        connect(new SerialPortWatch(modbusDevice), &SerialPortWatch::gone, this, &Holvend::portGone);
    }
    // Set only around this call, so that handleDeviceError() stays silent and the failure is told
    // below, together with the PORT it concerns.
    m_starting = true;
    const bool started = modbusDevice->connectDevice();
    m_starting = false;
    if (!started) {
        const QString where = connectionType == 1 ? QStringLiteral("cannot listen on PORT \"%1\"")
                                                  : QStringLiteral("cannot open the serial PORT \"%1\"");
        Error(m_status.notStarted(InstanceName,
                                  QStringLiteral("%1: %2").arg(where.arg(port), modbusDevice->errorString())));
        failStart(UniqueID, QStringLiteral("Modbus server connect failed."));
        return;
    }
    qCInfo(lcHolvend).noquote() << QStringLiteral("%1: %2").arg(m_status.label(InstanceName), whereItServes());
}

QString Holvend::whereItServes() const
{
    if (connectionType != 1)
        return QStringLiteral("serving on the serial port %1").arg(port);
    return QStringLiteral("listening on %1 port %2, clients from %3")
        .arg(modbusDevice->connectionParameter(QModbusDevice::NetworkAddressParameter).toString())
        .arg(modbusDevice->connectionParameter(QModbusDevice::NetworkPortParameter).toInt())
        .arg(m_clientsTaken);
}

// The server and blocks go before the claim is given back, so the next instance to claim the
// plugin finds it empty.
void Holvend::failStart(int UniqueID, const QString &text)
{
    Error(text);
    release();
    m_rule.release(UniqueID);
    setStartFailed(UniqueID);
}

QString Holvend::configure()
{
    if (modbusDevice->state() == QModbusDevice::UnconnectedState) {
        if (connectionType == 0) {
            modbusDevice->setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
            modbusDevice->setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
            modbusDevice->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
            modbusDevice->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, dataBits);
            modbusDevice->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stopBits);
        } else {
            // Never all interfaces: the server listens on the address it is given.
            const TcpAddress address = tcpAddress(port);
            // QHostAddress parses numeric addresses only and does no name lookup, so "localhost"
            // gives a null address and the start is refused.
            const QHostAddress host(address.host);
            if (address.host.isEmpty() || host.isNull())
                return QStringLiteral("Modbus server PORT \"%1\" refused: it names no numeric address to listen on "
                                      "(the server never listens on all addresses)")
                    .arg(port);
            modbusDevice->setConnectionParameter(QModbusDevice::NetworkPortParameter, address.port);
            modbusDevice->setConnectionParameter(QModbusDevice::NetworkAddressParameter, host.toString());
        }
        modbusDevice->setServerAddress(svrAddress);
    }
    if (auto *tcp = qobject_cast<QModbusTcpServer *>(modbusDevice)) {
        auto *gate = new ClientGate(m_hasClients, m_clients);
        m_clientsTaken = gate->allowText();
        for (const QString &bad : gate->badEntries())
            Error(QStringLiteral("Modbus server CLIENTS entry \"%1\" is no address and is left out").arg(bad));
        // The gate must be in place before connectDevice() starts listening, otherwise the first
        // clients would meet the observer-less server.
        tcp->installConnectionObserver(gate); // the server owns it
    }
    return QString();
}

// Safe to call at any stage of a start, since each part may still be null or empty. The timer goes
// first so no reopen can run, and the blocks go before the server they point to. Signals are cut
// before disconnectDevice(), so a wanted stop is not announced as "Unconnected".
void Holvend::release()
{
    delete m_reopen;
    m_reopen = nullptr;
    m_outage.reset();
    qDeleteAll(m_blocks);
    m_blocks.clear();
    if (modbusDevice) {
        disconnect(modbusDevice, nullptr, this, nullptr);
        modbusDevice->disconnectDevice();
        delete modbusDevice;
        modbusDevice = nullptr;
    }
    maxDataAdr = 0;
}

void Holvend::unload(int UniqueID)
{
    // An instance that was refused or failed to start is unloaded too; without this check its
    // unload would stop the server of the instance that holds the plugin.
    if (!m_rule.holds(UniqueID))
        return;
    release();
    m_rule.release(UniqueID);
}

void Holvend::onStateChanged(int state)
{
    // Attempts to open a port that is still gone end unconnected too.
    if (state == QModbusDevice::UnconnectedState && !m_reopening)
        Message(QStringLiteral("Modbus svr Unconnected"));
    else if (state == QModbusDevice::ConnectedState) {
        m_outage.back();
        // Emitted on each connection, not just the first, so the blocks copy their publications
        // again after a serial port has come back.
        emit svrConnected();
    }
}

void Holvend::handleDeviceError(QModbusDevice::Error error)
{
    // A failed start is told by load, with the instance and the setting.
    if (error == QModbusDevice::NoError || !modbusDevice || m_starting)
        return;
    // A serial port that fails is an outage, told once (portGone).
    if (connectionType == 0
        && (error == QModbusDevice::ConnectionError || error == QModbusDevice::ReadError
            || error == QModbusDevice::WriteError))
        return;
    Error(modbusDevice->errorString());
}

void Holvend::portGone(const QString &why)
{
    // Once the port is closed below, the state is no longer connected, so a repeated report of the
    // same failure ends here.
    if (!modbusDevice || modbusDevice->state() != QModbusDevice::ConnectedState)
        return;
    const QString text = QStringLiteral("the serial port failed: %1").arg(why);
    qCDebug(lcHolvend).noquote() << QStringLiteral("Modbus RTU port %1 closed: %2").arg(port, text);
    m_outage.lost(text);
    // Closing while m_reopening is false lets onStateChanged() tell "Unconnected" once for the
    // outage; failed attempts later stay quiet.
    modbusDevice->disconnectDevice();
    m_reopen->start();
}

void Holvend::reopen()
{
    if (!modbusDevice || modbusDevice->state() != QModbusDevice::UnconnectedState)
        return;
    m_reopening = true;
    const bool opened = modbusDevice->connectDevice();
    m_reopening = false;
    if (!opened) {
        qCDebug(lcHolvend).noquote()
            << QStringLiteral("Modbus RTU port %1 not opened: %2").arg(port, modbusDevice->errorString());
        // The timer is single-shot, so each failed attempt has to start the next wait itself; a
        // successful one leaves it stopped.
        m_reopen->start();
    }
}
