#include "dunvale.h"
#include "attached.h"
#include "dunvalelog.h"
#include "memoryheap.h"
#include "modbussubscription.h"
#include "statusreport.h"

#include <QModbusRtuSerialMaster>
#include <QModbusTcpClient>
#include <QTimer>

Q_LOGGING_CATEGORY(lcDunvale, "tarn.dunvale")

using namespace modbuslink;

Dunvale::Dunvale() = default;

Dunvale::~Dunvale()
{
    unload(id);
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
    tarn::reportAlarm(text, lcDunvale());
}

void Dunvale::Error(const QString &text)
{
    tarn::reportError(text, lcDunvale());
}

void Dunvale::Message(const QString &text)
{
    tarn::reportMessage(text, lcDunvale());
}

void Dunvale::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (m_running) {
        Error(QStringLiteral("Dunvale: instance \"%1\" is not started, the plugin already runs instance \"%2\"")
                  .arg(InstanceName, m_instanceName));
        return;
    }
    m_running = true;
    id = UniqueID;
    m_instanceName = InstanceName;
    Prefix = InstanceName.isEmpty() ? QStringLiteral("SModbusLink.") : InstanceName;

    const QString path = configPath(MemoryHeap::toQStringList(Arguments));
    if (path.isEmpty()) {
        Error(QStringLiteral("Cannot Found Modbus Config File"));
        qCDebug(lcDunvale) << "Create Modbus Device FAILED";
        return;
    }
    const LinkFile file = readLinkFile(path, LinkRole::Client, Prefix);
    for (const QString &text : file.errors)
        Error(text);
    makeDevice(file);

    for (const LinkEntry &entry : file.entries) {
        if (!entry.refusal.isEmpty())
            continue;
        auto *block = new Attached<modbusSubscription>(entry.info, entry.hasDevice ? modbusDevice : nullptr, this);
        m_blocks.append(block);
        if (entry.info.readable())
            connect(this, &Dunvale::SignalRead, block, &modbusSubscription::SlotReadData, Qt::QueuedConnection);
        if (entry.info.writable())
            connect(block, &Subscription::SignalEventOccured, block, &modbusSubscription::SlotEventOccured,
                    Qt::QueuedConnection);
    }

    if (!modbusDevice) {
        qCDebug(lcDunvale) << "Create Modbus Device FAILED";
        if (file.fileError.isEmpty())
            Error(QStringLiteral("Create Modbus Device FAILED: Modbus config file \"%1\" names no CONNTYPE").arg(path));
        return;
    }
    timerRead = new QTimer(this);
    timerRead->setInterval(1000);
    connect(timerRead, &QTimer::timeout, this, &Dunvale::timeoutRead);
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &Dunvale::reconnect);
    connect(modbusDevice, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        onStateChanged(int(state));
    });
    reconnect();
}

void Dunvale::makeDevice(const LinkFile &file)
{
    if (!file.hasConnType)
        return;
    connectionType = file.connectionType;
    port = file.port;
    parity = file.parity;
    baud = file.baud;
    dataBits = file.dataBits;
    stopBits = file.stopBits;
    svrAddress = file.svrAddress;
    if (connectionType == 1)
        modbusDevice = new QModbusTcpClient(this);
    else
        modbusDevice = new QModbusRtuSerialMaster(this);
}

void Dunvale::unload(int UniqueID)
{
    if (!m_running || UniqueID != id)
        return;
    m_running = false;
    // Blocks first: they hold the device.
    qDeleteAll(m_blocks);
    m_blocks.clear();
    delete timerRead;
    timerRead = nullptr;
    delete m_retry;
    m_retry = nullptr;
    if (modbusDevice) {
        disconnect(modbusDevice, nullptr, this, nullptr);
        modbusDevice->disconnectDevice();
        delete modbusDevice;
        modbusDevice = nullptr;
    }
    m_connectWhenUnconnected = false;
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
    if (connectionType == 0) {
        modbusDevice->setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialParityParameter, parity);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, dataBits);
        modbusDevice->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, stopBits);
    } else {
        const TcpAddress address = tcpAddress(port);
        modbusDevice->setConnectionParameter(QModbusDevice::NetworkPortParameter, address.port);
        modbusDevice->setConnectionParameter(QModbusDevice::NetworkAddressParameter, address.host);
    }
    modbusDevice->setTimeout(1000);
    modbusDevice->setNumberOfRetries(0);
    if (!modbusDevice->connectDevice())
        qCDebug(lcDunvale) << "Modbus Connect FAILED";
}

void Dunvale::onStateChanged(int state)
{
    qCDebug(lcDunvale).noquote() << "Modbus Client State Changed: " + QString::number(state);
    if (state == QModbusDevice::UnconnectedState) {
        if (timerRead)
            timerRead->stop();
        if (!m_retry)
            return;
        // The next attempt runs from the event loop, never inside the
        // device's own state change.
        m_retry->start(m_connectWhenUnconnected ? 0 : 5000);
        m_connectWhenUnconnected = false;
    } else if (state == QModbusDevice::ConnectedState) {
        if (timerRead)
            timerRead->start();
    }
}

void Dunvale::timeoutRead()
{
    emit SignalRead();
}
