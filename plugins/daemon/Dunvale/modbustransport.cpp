/*
 * Keeps the connection state for the transports, reporting it only when it really changes, and
 * turns a state into a word for texts.
 */
#include "modbustransport.h"

ModbusTransport::ModbusTransport(QObject *parent) : QObject(parent) {}

ModbusTransport::~ModbusTransport() = default;

void ModbusTransport::setState(QModbusDevice::State state)
{
    if (state == m_state)
        return;
    // Stored before the signal, so a receiver that asks state() gets the new value.
    m_state = state;
    emit stateChanged(state);
}

QString stateName(QModbusDevice::State state)
{
    switch (state) {
    case QModbusDevice::UnconnectedState:
        return QStringLiteral("unconnected");
    case QModbusDevice::ConnectingState:
        return QStringLiteral("connecting");
    case QModbusDevice::ConnectedState:
        return QStringLiteral("connected");
    case QModbusDevice::ClosingState:
        return QStringLiteral("closing");
    }
    return QStringLiteral("unknown");
}
