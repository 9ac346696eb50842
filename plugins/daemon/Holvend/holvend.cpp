#include "holvend.h"
#include "attached.h"
#include "clientgate.h"
#include "holvendlog.h"
#include "memoryheap.h"
#include "modsvrsubscription.h"
#include "statusreport.h"

#include <QHostAddress>
#include <QModbusRtuSerialSlave>
#include <QModbusTcpServer>

Q_LOGGING_CATEGORY(lcHolvend, "tarn.holvend")

using namespace modbuslink;

Holvend::Holvend() = default;

Holvend::~Holvend()
{
    unload(m_id);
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
    tarn::reportAlarm(text, lcHolvend());
}

void Holvend::Error(const QString &text)
{
    tarn::reportError(text, lcHolvend());
}

void Holvend::Message(const QString &text)
{
    tarn::reportMessage(text, lcHolvend());
}

void Holvend::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (m_running) {
        Error(QStringLiteral("Holvend: instance \"%1\" is not started, the plugin already runs instance \"%2\"")
                  .arg(InstanceName, m_instanceName));
        return;
    }
    m_running = true;
    m_id = UniqueID;
    m_instanceName = InstanceName;

    const QString path = configPath(MemoryHeap::toQStringList(Arguments));
    if (path.isEmpty()) {
        Error(QStringLiteral("Cannot Found Modbus Config File"));
        return;
    }
    const LinkFile file = readLinkFile(path, LinkRole::Server, QString());
    for (const QString &text : file.errors)
        Error(text);
    if (file.hasConnType) {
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
    }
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
    if (!modbusDevice) {
        Error(QStringLiteral("Could not create Modbus server."));
        return;
    }
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::HoldingRegisters,
               QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, QVector<quint16>(int(maxDataAdr))));
    modbusDevice->setMap(map);
    if (!configure())
        return;
    connect(modbusDevice, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        onStateChanged(int(state));
    });
    connect(modbusDevice, &QModbusDevice::errorOccurred, this, &Holvend::handleDeviceError);
    if (!modbusDevice->connectDevice())
        Error(QStringLiteral("Modbus server connect failed."));
}

bool Holvend::configure()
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
            if (address.host.isEmpty() || host.isNull()) {
                Error(QStringLiteral("Modbus server PORT \"%1\" refused: it names no numeric address to listen on "
                                     "(the server never listens on all addresses)")
                          .arg(port));
                return false;
            }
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
    return true;
}

void Holvend::unload(int UniqueID)
{
    if (!m_running || UniqueID != m_id)
        return;
    m_running = false;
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

void Holvend::onStateChanged(int state)
{
    if (state == QModbusDevice::UnconnectedState)
        Message(QStringLiteral("Modbus svr Unconnected"));
    else if (state == QModbusDevice::ConnectedState)
        emit svrConnected();
}

void Holvend::handleDeviceError(QModbusDevice::Error error)
{
    if (error == QModbusDevice::NoError || !modbusDevice)
        return;
    Error(modbusDevice->errorString());
}
