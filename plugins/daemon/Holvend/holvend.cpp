#include "holvend.h"
#include "attached.h"
#include "clientgate.h"
#include "holvendlog.h"
#include "memoryheap.h"
#include "modsvrsubscription.h"
#include "parameterlines.h"

#include <QHostAddress>
#include <QModbusRtuSerialSlave>
#include <QModbusTcpServer>

Q_LOGGING_CATEGORY(lcHolvend, "tarn.holvend")

using namespace modbuslink;

Holvend::Holvend() : m_status(QStringLiteral("Holvend"), lcHolvend()) {}

Holvend::~Holvend()
{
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
        maxDataAdr = qMax(maxDataAdr, quint32(info.startAdr + block->span()));
    }
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::HoldingRegisters,
               QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>(int(maxDataAdr))));
    modbusDevice->setMap(map);
    const QString fault = configure();
    if (!fault.isEmpty()) {
        failStart(UniqueID, m_status.notStarted(InstanceName, fault));
        return;
    }
    connect(modbusDevice, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        onStateChanged(int(state));
    });
    connect(modbusDevice, &QModbusDevice::errorOccurred, this, &Holvend::handleDeviceError);
    m_starting = true;
    const bool started = modbusDevice->connectDevice();
    m_starting = false;
    if (!started) {
        const QString where = connectionType == 1 ? QStringLiteral("cannot listen on PORT \"%1\"")
                                                  : QStringLiteral("cannot open the serial PORT \"%1\"");
        Error(m_status.notStarted(InstanceName,
                                  QStringLiteral("%1: %2").arg(where.arg(port), modbusDevice->errorString())));
        failStart(UniqueID, QStringLiteral("Modbus server connect failed."));
    }
}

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
        for (const QString &bad : gate->badEntries())
            Error(QStringLiteral("Modbus server CLIENTS entry \"%1\" is no address and is left out").arg(bad));
        tcp->installConnectionObserver(gate); // the server owns it
    }
    return QString();
}

void Holvend::release()
{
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
    if (!m_rule.holds(UniqueID))
        return;
    release();
    m_rule.release(UniqueID);
}

void Holvend::onStateChanged(int state)
{
    if (state == QModbusDevice::UnconnectedState)
        Message(QStringLiteral("Modbus svr Unconnected"));
    else if (state == QModbusDevice::ConnectedState)
        emit svrConnected();
}

void Holvend::handleDeviceError(QModbusDevice::Error error)
{
    // A failed start is told by load, with the instance and the setting.
    if (error == QModbusDevice::NoError || !modbusDevice || m_starting)
        return;
    Error(modbusDevice->errorString());
}
