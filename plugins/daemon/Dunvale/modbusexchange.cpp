/*
 * Carries one request from pending to a single final outcome; answer() and fail() store their
 * result before emitting finished(), so a handler of that signal can read it at once.
 */
#include "modbusexchange.h"

ModbusExchange::ModbusExchange(int server, const QByteArray &request, QObject *parent)
    : QObject(parent), m_server(server), m_request(request)
{
}

ModbusExchange::~ModbusExchange() = default;

QModbusDevice::Error ModbusExchange::error() const
{
    switch (m_outcome) {
    // A pending exchange also gives NoError, so only isFinished() tells it from an answered one.
    case Outcome::Pending:
    case Outcome::Answered:
        break;
    case Outcome::NoAnswer:
        return QModbusDevice::TimeoutError;
    case Outcome::Failed:
        return QModbusDevice::ReplyAbortedError;
    }
    return QModbusDevice::NoError;
}

void ModbusExchange::answer(const QByteArray &reply)
{
    if (isFinished())
        return;
    m_outcome = Outcome::Answered;
    m_reply = reply;
    emit finished();
}

void ModbusExchange::fail(Outcome outcome, const QString &why)
{
    // Pending and Answered are not failures; passing either leaves the exchange as it was.
    if (isFinished() || outcome == Outcome::Pending || outcome == Outcome::Answered)
        return;
    m_outcome = outcome;
    m_errorText = why;
    emit finished();
}
