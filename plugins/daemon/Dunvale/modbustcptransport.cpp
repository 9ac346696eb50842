/*
 * Speaks Modbus TCP over one socket: requests go out at once and wait in m_pending under their
 * transaction ids, where their replies find them. readSome() gathers bytes in m_buffer, cuts whole
 * frames from it and then hands the answers on. A single-shot timer follows the earliest deadline,
 * and expire() turns a missed one into drop(). When a link ends, failPending() gives the waiting
 * requests their outcome, and socketStateChanged() carries the socket's state to the outside.
 */
#include "modbustcptransport.h"
#include "dunvalelog.h"
#include "modbusframe.h"

#include <QTcpSocket>
#include <QTimer>
#include <QVector>

#include <utility>

using namespace modbuslink;

ModbusTcpTransport::ModbusTcpTransport(QObject *parent)
    : ModbusTransport(parent), m_socket(new QTcpSocket(this)), m_timer(new QTimer(this))
{
    m_socket->setReadBufferSize(SocketBufferSize);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ModbusTcpTransport::expire);
    connect(m_socket, &QIODevice::readyRead, this, &ModbusTcpTransport::readSome);
    connect(m_socket, &QAbstractSocket::stateChanged, this, &ModbusTcpTransport::socketStateChanged);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { setErrorString(m_socket->errorString()); });
}

ModbusTcpTransport::~ModbusTcpTransport()
{
    // abort() changes the socket's state, so the slots are cut off first; they would otherwise run
    // on an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ModbusTcpTransport::setAddress(const QString &host, int port)
{
    m_host = host;
    m_port = port;
}

QString ModbusTcpTransport::where() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

bool ModbusTcpTransport::connectDevice()
{
    if (state() != QModbusDevice::UnconnectedState)
        return false;
    // The cast to quint16 below would wrap a port out of range: 65537 would become 1.
    if (m_host.isEmpty() || m_port < 1 || m_port > 65535) {
        setErrorString(QStringLiteral("no host and port to connect to"));
        return false;
    }
    // Set before the socket starts, because socketStateChanged() ignores the unconnected state
    // while this is still unconnected; a failure at once would go unseen.
    setState(QModbusDevice::ConnectingState);
    m_socket->connectToHost(m_host, quint16(m_port));
    return true;
}

void ModbusTcpTransport::disconnectDevice()
{
    if (state() == QModbusDevice::UnconnectedState)
        return;
    // A socket already down reports no further change, so the change is made by hand.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        socketStateChanged(QAbstractSocket::UnconnectedState);
        return;
    }
    // Bytes still to be written go out first; the pending requests fail once the socket reports
    // the unconnected state.
    m_socket->disconnectFromHost();
}

ModbusExchange *ModbusTcpTransport::send(int server, const QByteArray &request)
{
    if (state() != QModbusDevice::ConnectedState) {
        setErrorString(QStringLiteral("the device is not connected"));
        return nullptr;
    }
    if (request.isEmpty() || request.size() > MaxPduSize) {
        setErrorString(QStringLiteral("a request of %1 bytes does not fit a frame").arg(request.size()));
        return nullptr;
    }
    const quint16 id = nextTransaction();
    // Written before the exchange is made, so a failed write leaves nothing in m_pending.
    if (m_socket->write(tcpFrame(id, quint8(server), request)) < 0) {
        setErrorString(m_socket->errorString());
        return nullptr;
    }
    auto *exchange = new ModbusExchange(server, request, this);
    // The deadline is fixed here; a later setTimeout() does not move it.
    m_pending.insert(id, Pending{exchange, QDeadlineTimer(timeout())});
    armTimer();
    return exchange;
}

// Ids count up and wrap from 65535 to 0. One still waiting is skipped, since inserting it again
// would replace the older request: with 7 waiting, 6 is followed by 8.
quint16 ModbusTcpTransport::nextTransaction()
{
    do {
        ++m_transaction;
    } while (m_pending.contains(m_transaction));
    return m_transaction;
}

void ModbusTcpTransport::readSome()
{
    m_readQueued = false;
    // A queued pass may arrive after the link has closed.
    if (state() != QModbusDevice::ConnectedState)
        return;
    m_buffer += m_socket->read(ReadChunk);

    // Held by QPointer, since the receiver of one answer may delete the exchange of a later one.
    QVector<std::pair<QPointer<ModbusExchange>, QByteArray>> answers;
    QString fault;
    // Counts the bytes used up, so the buffer is cut once after the loop. Two frames of 11 bytes
    // and 5 bytes of a third leave at = 22 and keep the 5.
    int at = 0;
    while (fault.isEmpty()) {
        TcpFrame frame;
        int used = 0;
        QString why;
        const Cut cut = cutTcpFrame(m_buffer.constData() + at, m_buffer.size() - at, &frame, &used, &why);
        if (cut == Cut::NeedMore)
            break;
        // Without a valid length the next frame's start is unknown, so cutting ends. Answers found
        // before it are still delivered, then the link is dropped.
        if (cut == Cut::Broken) {
            fault = why;
            break;
        }
        at += used;
        const auto it = m_pending.find(frame.transaction);
        // Counted over the whole connection, not per pass: with a limit of 3 the fourth such frame
        // sets fault, which ends the loop.
        if (it == m_pending.end()) {
            ++m_unmatched;
            qCDebug(lcDunvale).noquote()
                << QStringLiteral("Modbus TCP frame of transaction %1 answers no request").arg(frame.transaction);
            if (m_unmatched > MaxUnmatchedFrames)
                fault = QStringLiteral("%1 frames answered no request").arg(m_unmatched);
            continue;
        }
        // The request stays in m_pending here, so that drop() gives it its outcome.
        if (!replyLengthFits(frame.pdu, &why)) {
            fault = why;
            break;
        }
        answers.append({it->exchange, frame.pdu});
        // Erased at once, so a second frame with the same id counts as unmatched.
        m_pending.erase(it);
    }
    m_buffer.remove(0, at);

    // Replies are handed on once the buffer is in order: their receivers
    // may send requests or close the link.
    const QPointer<ModbusTcpTransport> self(this);
    for (const auto &answer : answers) {
        if (answer.first)
            answer.first->answer(answer.second);
        if (!self)
            return;
        emit answered();
        if (!self)
            return;
    }
    // A receiver may have closed the link; a fault found above then no longer matters.
    if (state() != QModbusDevice::ConnectedState)
        return;
    if (!fault.isEmpty()) {
        drop(fault);
        return;
    }
    armTimer();
    // readyRead comes only with new data, so bytes beyond ReadChunk need a pass of their own:
    // 10000 waiting bytes take 4096, 4096 and 1808.
    if (m_socket->bytesAvailable() > 0 && !m_readQueued) {
        // The rest in a later pass: other events first.
        m_readQueued = true;
        QMetaObject::invokeMethod(this, &ModbusTcpTransport::readSome, Qt::QueuedConnection);
    }
}

// Must follow each change of m_pending. With timeout() at 1000 ms and deadlines 400 and 900 ms
// away, the timer runs for 400 ms.
void ModbusTcpTransport::armTimer()
{
    if (m_pending.isEmpty()) {
        m_timer->stop();
        return;
    }
    qint64 soonest = timeout();
    for (const Pending &p : qAsConst(m_pending))
        soonest = qMin(soonest, p.deadline.remainingTime());
    m_timer->start(int(qMax<qint64>(0, soonest)));
}

void ModbusTcpTransport::expire()
{
    for (const Pending &p : qAsConst(m_pending)) {
        if (p.deadline.hasExpired()) {
            drop(QStringLiteral("no reply within %1 ms").arg(timeout()));
            return;
        }
    }
    // A coarse timer may fire slightly early; no deadline has passed then, and it is set again.
    armTimer();
}

void ModbusTcpTransport::drop(const QString &why)
{
    qCDebug(lcDunvale).noquote() << QStringLiteral("Modbus TCP link to %1 dropped: %2").arg(where(), why);
    const QPointer<ModbusTcpTransport> self(this);
    // The receivers of these failures, like those of dropped(), may delete this object, hence a
    // check after each.
    failPending(QStringLiteral("the link was dropped: %1").arg(why), true);
    if (!self)
        return;
    emit dropped(why);
    if (!self)
        return;
    // Unlike disconnectFromHost(), abort() throws away unsent bytes, which have no use on a link
    // given up.
    m_socket->abort();
    // abort() reports the unconnected state; a socket already down may not.
    if (state() != QModbusDevice::UnconnectedState)
        socketStateChanged(QAbstractSocket::UnconnectedState);
}

void ModbusTcpTransport::failPending(const QString &why, bool byDeadline)
{
    // Taken out before the loop, because a receiver of fail() may send or close and so change
    // m_pending.
    const QHash<quint16, Pending> pending = std::exchange(m_pending, {});
    m_timer->stop();
    m_buffer.clear();
    for (const Pending &p : pending) {
        if (!p.exchange)
            continue;
        // NoAnswer makes a block pause its reads; requests merely caught up in the drop are Failed
        // and cause no pause.
        if (byDeadline && p.deadline.hasExpired())
            p.exchange->fail(ModbusExchange::Outcome::NoAnswer,
                             QStringLiteral("no reply within %1 ms").arg(timeout()));
        else
            p.exchange->fail(ModbusExchange::Outcome::Failed, why);
    }
}

void ModbusTcpTransport::socketStateChanged(QAbstractSocket::SocketState socketState)
{
    switch (socketState) {
    case QAbstractSocket::UnconnectedState:
        // Also called by hand from drop() and disconnectDevice(), so a repeated report ends here.
        // The requests fail before stateChanged() goes out.
        if (state() == QModbusDevice::UnconnectedState)
            return;
        failPending(QStringLiteral("the connection was closed"), false);
        m_unmatched = 0;
        setState(QModbusDevice::UnconnectedState);
        return;
    case QAbstractSocket::HostLookupState:
    case QAbstractSocket::ConnectingState:
        setState(QModbusDevice::ConnectingState);
        return;
    case QAbstractSocket::ConnectedState:
        // A new stream begins at a frame's start; leftover bytes would put each cut out of step.
        m_buffer.clear();
        m_unmatched = 0;
        setState(QModbusDevice::ConnectedState);
        return;
    // While closing, send() refuses and readSome() takes nothing in, so late replies are not
    // delivered.
    case QAbstractSocket::ClosingState:
        setState(QModbusDevice::ClosingState);
        return;
    case QAbstractSocket::BoundState:
    case QAbstractSocket::ListeningState:
        return;
    }
}
