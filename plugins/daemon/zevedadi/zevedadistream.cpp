/*
 * Drives one I/O module over a TCP socket: a timer retries the connection until it stands, the
 * model query picks the poll timer, and each poll passes what it reads to virtual hooks. Polls and
 * output commands alike go through SendReceive, which writes one command and blocks for its reply,
 * so replies need no matching to commands. A lost link clears the model and the poll timers and
 * queues one restart on the event loop, while the output bytes keep their state. Since the hooks
 * are virtual, a derived class has to call shutDown before its own parts go.
 */
#include "zevedadistream.h"
#include "zevedadilog.h"
#include "zevedadireply.h"

#include "linkoutage.h"
#include "statusreport.h"

#include <QElapsedTimer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcZevedAdi, "tarn.zevedadi")

ZevedAdiStream::ZevedAdiStream(QString IPAddress, QString port, QString Address, QObject *parent)
    : QTcpSocket(parent), IPAddress(IPAddress), Address(Address)
{
    bool ok = false;
    ServicePort = port.trimmed().toInt(&ok);
    if (!ok)
        ServicePort = 0;
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ZevedAdiStream::timeout);
    connect(this, &QTcpSocket::connected, this, &ZevedAdiStream::connected);
    connect(this, &QTcpSocket::disconnected, this, &ZevedAdiStream::disconnected);
    TimerStart();
}

ZevedAdiStream::~ZevedAdiStream()
{
    shutDown();
}

// Until this is called m_outage is null and linkLost writes just the debug line. The retry
// interval is handed on in whole seconds, 2000 / 1000 = 2.
void ZevedAdiStream::tellOutages(const tarn::PluginStatus &status, const QString &instanceName)
{
    m_outage = std::make_unique<tarn::LinkOutage>(
        status, instanceName, QStringLiteral("the module at %1:%2").arg(IPAddress).arg(ServicePort), ReconnectMs / 1000);
}

void ZevedAdiStream::linkLost(const QString &why)
{
    qCDebug(lcZevedAdi).noquote() << QStringLiteral("Zevedadi %1:%2: %3").arg(IPAddress).arg(ServicePort).arg(why);
    if (m_outage)
        m_outage->lost(why);
}

// Order matters: abort() on a connected socket emits disconnected(), so the socket's connections
// to itself are cut first. That cut does not cover the timers, which are senders of their own, so
// they are stopped as well. The flag makes a second call from a base destructor do nothing and
// lets a restart that is already queued end without connecting.
void ZevedAdiStream::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The socket's own signals reach no slot of a half-destroyed object.
    QObject::disconnect(this, nullptr, this, nullptr);
    timer->stop();
    dropPollTimers();
    abort();
}

// --- Connection handling ----------------------------------------------------

void ZevedAdiStream::TimerStart()
{
    // The first attempt starts at once; the timer then looks every 2 s whether it failed, until
    // connected() stops it.
    TimerStop();
    Reconnect();
    timer->start(ReconnectMs);
}

void ZevedAdiStream::TimerStop()
{
    if (timer->isActive())
        timer->stop();
}

void ZevedAdiStream::Reconnect()
{
    if (m_shutDown)
        return;
    // Makes the next valid digital read publish all its channels, since inputs may have changed
    // while the link was down.
    firstRun = true;
    // Closing a connected socket reports disconnected(): that is this call's
    // own doing and starts nothing more.
    m_reconnecting = true;
    close();
    m_reconnecting = false;
    dropPollTimers();
    connectToHost(IPAddress, quint16(ServicePort), QIODevice::ReadWrite);
}

void ZevedAdiStream::timeout()
{
    // An attempt still looking up the host or connecting is left to run, so a slow one is not cut
    // off every 2 s.
    if (state() == QAbstractSocket::UnconnectedState) {
        linkLost(QStringLiteral("cannot connect: %1").arg(errorString()));
        Reconnect();
    }
}

void ZevedAdiStream::disconnected()
{
    typeOfUnit = ERROR_TYPE;
    dropPollTimers();
    if (m_shutDown || m_reconnecting || m_restartQueued)
        return;
    linkLost(QStringLiteral("the connection was closed: %1").arg(errorString()));
    // The socket reports the end from inside its own calls, a reply wait of
    // a poll slot among them: the reconnection runs from the event loop, once.
    m_restartQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_restartQueued = false;
            if (!m_shutDown)
                TimerStart();
        },
        Qt::QueuedConnection);
}

void ZevedAdiStream::dropPollTimers()
{
    for (QTimer **poll : {&timer588, &timer549, &timer516, &timer538}) {
        if (*poll) {
            (*poll)->stop();
            (*poll)->deleteLater();
            *poll = nullptr;
        }
    }
}

QTimer *ZevedAdiStream::startPoll(void (ZevedAdiStream::*slot)())
{
    auto *poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, slot);
    poll->start(PollMs);
    return poll;
}

// With address "01" the query is "$01M", and a model matches when the reply holds its number after
// a hyphen, "-588" for TYPE_588. The query blocks inside this slot, so the link can drop meanwhile
// and disconnected() can run nested in it; the state checks then return before a poll timer is
// started or NoModel is called for a dead link.
void ZevedAdiStream::connected()
{
    typeOfUnit = ERROR_TYPE;
    TimerStop();
    dropPollTimers();
    m_outageReported = false;

    const QString reply = SendReceive(QStringLiteral("$") + Address + QStringLiteral("M"), true);
    if (!reply.isEmpty() && m_outage)
        m_outage->back();
    static const BOARD_TYPE models[] = {TYPE_588, TYPE_560, TYPE_549, TYPE_516, TYPE_527, TYPE_538};
    for (BOARD_TYPE model : models) {
        // A hook may have waited for a reply on a link that then dropped.
        if (state() != QAbstractSocket::ConnectedState)
            return;
        if (!reply.contains(QStringLiteral("-%1").arg(int(model))))
            continue;
        typeOfUnit = model;
        TypeChange(model);
        if (state() != QAbstractSocket::ConnectedState)
            return;
        switch (model) {
        case TYPE_588:
            timer588 = startPoll(&ZevedAdiStream::timeout588);
            break;
        case TYPE_549:
            timer549 = startPoll(&ZevedAdiStream::timeout549);
            break;
        case TYPE_516:
            timer516 = startPoll(&ZevedAdiStream::timeout516);
            break;
        case TYPE_538:
            timer538 = startPoll(&ZevedAdiStream::timeout538);
            break;
        // TYPE_527 and TYPE_560 are recognised but not polled; a 527 still takes outputs through
        // SetBit.
        default:
            break;
        }
    }
    if (typeOfUnit == ERROR_TYPE) {
        // Connected and idle: told once until a model answers again.
        if (!m_noModelTold) {
            m_noModelTold = true;
            NoModel(reply);
        }
    } else {
        m_noModelTold = false;
    }
}

// --- Commands and replies ---------------------------------------------------

QString ZevedAdiStream::SendReceive(QString toSend, bool replyRequired)
{
    // Cleared before the link check, so a command that could not be sent also reads as incomplete
    // to the polls that test the flag.
    m_replyComplete = false;
    if (m_shutDown || state() != QAbstractSocket::ConnectedState)
        return QString();
    QByteArray command = toSend.toLatin1();
    if (!command.contains('\r'))
        command.append('\r');
    // What is still waiting answered an earlier command after its wait ended.
    if (replyRequired && bytesAvailable() > 0)
        readAll();
    write(command);
    flush();
    if (!replyRequired)
        return QString();

    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    int emptyWaits = 0;
    // Two limits end the wait: ten empty waits in a row, or 300 ms since the start. The second one
    // stops a module that sends a byte now and then, because each byte sets emptyWaits back to 0.
    while (state() == QAbstractSocket::ConnectedState) {
        if (bytesAvailable() > 0) {
            const QByteArray chunk = read(ReplyBoundBytes - reply.size());
            reply += chunk;
            emptyWaits = 0;
            if (chunk.contains('\r') || chunk.contains('\n')) {
                m_replyComplete = true;
                break;
            }
            if (reply.size() >= ReplyBoundBytes)
                break;
        } else if (emptyWaits >= ReplyWaits) {
            break;
        }
        const qint64 left = ReplyBoundMs - clock.elapsed();
        if (left <= 0)
            break;
        // The last wait is shortened to the time left: after 290 ms it lasts at most 10 ms.
        if (bytesAvailable() == 0 && !waitForReadyRead(int(qMin<qint64>(ReplyWaitMs, left))))
            ++emptyWaits;
    }
    // A line feed that came in the same chunk as the carriage return is kept; one that comes later
    // stays in the socket until the next command with a reply drops it.
    reply.replace('\r', QByteArray());
    return QString::fromLatin1(reply);
}

void ZevedAdiStream::SendOutput(const QString &command)
{
    if (m_shutDown)
        return;
    if (state() != QAbstractSocket::ConnectedState) {
        if (!m_outageReported) {
            m_outageReported = true;
            tarn::reportError(QStringLiteral("Zevedadi %1:%2 is not connected: output changes are kept "
                                             "and go out with the next output command")
                                  .arg(IPAddress)
                                  .arg(ServicePort),
                              lcZevedAdi());
        }
        return;
    }
    // Waiting for the answer keeps it from being taken for the reply to the next poll.
    SendReceive(command, true);
}

QString ZevedAdiStream::hex2(unsigned value)
{
    return QStringLiteral("%1").arg(value & 0xFFu, 2, 16, QLatin1Char('0')).toUpper();
}

// The bit goes into the remembered byte even while the link is down. With address "01" and
// outPut588 at 0x05, switching bit 1 on gives 0x07 and sends "#010007"; switching bit 0 off after
// that sends "#010006".
void ZevedAdiStream::SetBit588(int bit, bool high_low)
{
    if (bit < 0 || bit > 7)
        return;
    outPut588 = high_low ? quint8(outPut588 | (1u << bit)) : quint8(outPut588 & ~(1u << bit));
    SendOutput(QStringLiteral("#") + Address + QStringLiteral("00") + hex2(outPut588));
}

void ZevedAdiStream::SetBit538(int bit, bool high_low)
{
    if (bit < 0 || bit > 3)
        return;
    outPut538 = high_low ? quint8(outPut538 | (1u << bit)) : quint8(outPut538 & ~(1u << bit));
    SendOutput(QStringLiteral("#") + Address + QStringLiteral("00") + hex2(outPut538));
}

// Sixteen outputs go out in halves, and just the half holding the changed bit is sent: "00" for
// bits 0-7, "0B" for bits 8-15. Starting from 0, bit 9 on gives 0x0200 and sends "#010B02".
void ZevedAdiStream::SetBit527(int bit, bool high_low)
{
    if (bit < 0 || bit > 15)
        return;
    outPut527 = high_low ? quint16(outPut527 | (1u << bit)) : quint16(outPut527 & ~(1u << bit));
    if (bit < 8)
        SendOutput(QStringLiteral("#") + Address + QStringLiteral("00") + hex2(outPut527 & 0xFFu));
    else
        SendOutput(QStringLiteral("#") + Address + QStringLiteral("0B") + hex2(outPut527 >> 8));
}

// Needs a detected model: while the link is down the type is ERROR_TYPE, and the call ends in the
// debug line without touching the output bytes.
void ZevedAdiStream::SetBit(int bit, bool high_low)
{
    switch (typeOfUnit) {
    case TYPE_538:
        SetBit538(bit, high_low);
        break;
    case TYPE_588:
        SetBit588(bit, high_low);
        break;
    case TYPE_527:
        SetBit527(bit, high_low);
        break;
    default:
        qCDebug(lcZevedAdi) << "No Board Type For IO Connected";
        break;
    }
}

// --- Input polls ------------------------------------------------------------

void ZevedAdiStream::timeout588()
{
    pollDigital(TYPE_588);
}

void ZevedAdiStream::timeout516()
{
    pollDigital(TYPE_516);
}

void ZevedAdiStream::timeout538()
{
    pollDigital(TYPE_538);
}

// Reads all inputs with one command and calls the hook for the channels that differ from the
// stored word. For a 588, ">0FFE" yields 0xFE: bit 0 is 0, so channel 0 is on and the other seven
// are off. If the word before was 0xFF, the difference is 0x01 and channel 0 alone is reported.
void ZevedAdiStream::pollDigital(BOARD_TYPE type)
{
    const QString command = QStringLiteral("@") + Address;
    const QString reply = SendReceive(command, true);
    // A reply cut short by a bound or a dropped link is no reply.
    if (!m_replyComplete)
        return;
    quint16 value = 0;
    QString why;
    if (!ZevedAdiReply::inputBits(int(type), reply, value, why)) {
        refuseReply(DigitalSlot, command, reply, why);
        return;
    }
    // A good reply re-arms the log, so the same fault is told again if it comes back.
    m_refusals[DigitalSlot].clear();

    const int channels = type == TYPE_516 ? 16 : 8;
    const quint16 old = type == TYPE_588 ? inPut588 : type == TYPE_516 ? inPut516 : inPut538;
    if (type == TYPE_588)
        inPut588 = quint8(value);
    else if (type == TYPE_516)
        inPut516 = value;
    else
        inPut538 = quint8(value);
    // Taken after the reply has passed: a refused or missing first reply leaves the full
    // publication due.
    const bool all = firstRun;
    firstRun = false;
    if (!all && value == old)
        return;
    for (int k = 0; k < channels; ++k) {
        if (!all && !(((value ^ old) >> k) & 1u))
            continue;
        // An input is on when its bit is 0.
        const bool state = !((value >> k) & 1u);
        if (type == TYPE_588)
            StatusChange588(k, state);
        else if (type == TYPE_516)
            StatusChange516(k, state);
        else
            StatusChange538(k, state);
    }
}

// Asks for the eight channels one after another, "#010" to "#017" at address "01", and calls
// AdcChange for each good value even if it has not changed.
void ZevedAdiStream::timeout549()
{
    for (int n = 0; n < 8; ++n) {
        const QString command = QStringLiteral("#") + Address + QString::number(n);
        const QString reply = SendReceive(command, true);
        // A channel that does not answer ends the tick: a mute module would
        // otherwise hold the thread eight reply waits long.
        if (!m_replyComplete)
            return;
        // One that answers what is no value keeps its last good one.
        double value = 0.0;
        QString why;
        if (!ZevedAdiReply::analogValue(reply, value, why)) {
            refuseReply(n, command, reply, why);
            continue;
        }
        m_refusals[n].clear();
        AdcChange(n, value);
    }
}

void ZevedAdiStream::refuseReply(int slot, const QString &command, const QString &reply, const QString &why)
{
    // Told once while the same fault lasts: a broken module answers every 300 ms.
    const QString text = why + QLatin1Char('|') + reply;
    // The reply is part of the key, so a fault that brings a different text each time is logged
    // each time. Each slot has its own key: one bad channel does not hide another.
    if (m_refusals[slot] == text)
        return;
    m_refusals[slot] = text;
    qCDebug(lcZevedAdi).noquote().nospace() << "Zevedadi " << IPAddress << ":" << ServicePort << ": reply "
                                             << escaped(reply) << " to " << command << " refused (" << why
                                             << "), the last good value stays";
}

// Replies are decoded as Latin-1, so no character exceeds 0xFF and two hex digits are enough: a
// tab becomes \x09.
QString ZevedAdiStream::escaped(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// --- Hooks ------------------------------------------------------------------

void ZevedAdiStream::TypeChange(BOARD_TYPE type)
{
    qCDebug(lcZevedAdi) << "Board is now set to " << int(type);
}

void ZevedAdiStream::NoModel(const QString &reply)
{
    qCDebug(lcZevedAdi).noquote().nospace() << "Zevedadi " << IPAddress << ":" << ServicePort
                                             << ": no known model in the reply " << escaped(reply) << " to $"
                                             << Address << "M";
}

void ZevedAdiStream::StatusChange(BOARD_TYPE type, int bit, bool high_low)
{
    Q_UNUSED(type)
    Q_UNUSED(bit)
    Q_UNUSED(high_low)
}

void ZevedAdiStream::StatusChange588(int bit, bool high_low)
{
    StatusChange(TYPE_588, bit, high_low);
}

void ZevedAdiStream::StatusChange516(int bit, bool high_low)
{
    StatusChange(TYPE_516, bit, high_low);
}

void ZevedAdiStream::StatusChange538(int bit, bool high_low)
{
    StatusChange(TYPE_538, bit, high_low);
}

void ZevedAdiStream::AdcChange(int channel, double value)
{
    qCDebug(lcZevedAdi) << "Adc Channel" << channel << value;
}
