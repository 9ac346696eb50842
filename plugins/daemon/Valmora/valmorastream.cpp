/*
 * Keeps a TCP link to one controller alive and exchanges bracketed text commands with it. A timer
 * repeats connection attempts until one succeeds, and a lost connection starts the attempts again
 * at once. The operations build a command for one valve address and pass it through a single send
 * routine, which either returns right after sending or waits a bounded time for the reply. A
 * process-wide lock lets one exchange run at a time, and a stop flag ends waits early. Signals
 * tell the derived class and the plugin about link changes and missing answers.
 */
#include "valmorastream.h"
#include "valmoralog.h"

#include "definitions.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutexLocker>
#include <QTimer>

Q_LOGGING_CATEGORY(lcValmora, "tarn.valmora")

QMutex &ValmoraStream::commandLock()
{
    // One mutex for all links: while one group waits for a reply, commands of the other groups
    // wait too. Recursive, so the thread holding it may lock it again.
    static QMutex cmdLock(QMutex::Recursive);
    return cmdLock;
}

ValmoraStream::ValmoraStream(QString ip, QString port, int log, QObject *parent)
    : QTcpSocket(parent), IPAddress(ip), logFile(log)
{
    bool ok = false;
    // A port text that is no number becomes 0. The number also selects the log file and the
    // derived class's polling offset.
    ServicePort = port.trimmed().toInt(&ok);
    if (!ok)
        ServicePort = 0;
    timer = new QTimer(this);
    timer->setInterval(ReconnectMs);
    connect(timer, &QTimer::timeout, this, &ValmoraStream::timeout, Qt::QueuedConnection);
    // Queued: the socket reports these from inside its own calls, reply
    // waits among them; the slots run from the event loop.
    connect(this, &QTcpSocket::connected, this, &ValmoraStream::connected, Qt::QueuedConnection);
    connect(this, &QTcpSocket::disconnected, this, &ValmoraStream::disconnected, Qt::QueuedConnection);
    // An attempt that finds no controller (refused, unreachable): its error
    // comes without a disconnection.
    connect(this, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // This runs later from the event loop. If the link has come up by then, the error belongs
        // to an earlier attempt and is not told.
        if (m_shutDown || state() == QAbstractSocket::ConnectedState)
            return;
        qCDebug(lcValmora).noquote().nospace() << "Cannot connect to " << IPAddress << ":" << ServicePort << ": "
                                               << errorString();
        emit signalLinkLost(QStringLiteral("cannot connect: %1").arg(errorString()));
    }, Qt::QueuedConnection);
    // The first attempt runs in the thread the link will live in.
    QMetaObject::invokeMethod(this, &ValmoraStream::TimerStart, Qt::QueuedConnection);
}

ValmoraStream::~ValmoraStream()
{
    m_shutDown = true;
    // The socket's own signals reach no slot of a half-destroyed object.
    QObject::disconnect(this, nullptr, this, nullptr);
    timer->stop();
    abort();
    // Deleting the child here also takes it off the parent's list, so QObject does not delete it a
    // second time.
    delete timer;
    timer = nullptr;
}

void ValmoraStream::requestStop()
{
    // Atomic, so another thread may call it while the link's thread is busy. A reply wait notices
    // the flag when its current waitForReadyRead returns, at most ReplyWaitMs later.
    m_stop.storeRelease(1);
}

// --- Connection handling ----------------------------------------------------

void ValmoraStream::TimerStart()
{
    if (m_shutDown || stopRequested())
        return;
    TimerStop();
    // The first attempt is made at once; the timer started after it only serves the repeats.
    Reconnect();
    timer->start();
}

void ValmoraStream::TimerStop()
{
    if (timer->isActive())
        timer->stop();
}

void ValmoraStream::Reconnect()
{
    if (m_shutDown || stopRequested())
        return;
    // Told before the old connection is torn down. The derived class uses it to stop polling and
    // to forget unfinished input.
    emit signalDEConnecting();
    // Dropping a live connection queues a call of disconnected(). By the time it runs, the new
    // attempt below has changed the state, so it returns without starting yet another one.
    abort();
    connectToHost(IPAddress, quint16(ServicePort), QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    qCDebug(lcValmora).noquote().nospace() << "Connecting to " << IPAddress << ":" << ServicePort;
}

void ValmoraStream::timeout()
{
    // An attempt still under way is left to finish, even if it takes longer than the timer
    // interval.
    if (state() == QAbstractSocket::UnconnectedState)
        Reconnect();
}

void ValmoraStream::connected()
{
    if (state() != QAbstractSocket::ConnectedState)
        return; // dropped again before this ran; its disconnected() follows
    qCDebug(lcValmora).noquote().nospace() << "Connected to " << IPAddress << ":" << ServicePort;
    TimerStop();
    emit signalDEConnected();
}

void ValmoraStream::disconnected()
{
    qCDebug(lcValmora).noquote().nospace() << "Disconnected from " << IPAddress << ":" << ServicePort;
    // A new attempt may already run when this comes late; it is left alone.
    if (state() != QAbstractSocket::UnconnectedState)
        return;
    emit signalLinkLost(QStringLiteral("the connection was closed: %1").arg(errorString()));
    TimerStart();
}

// --- Exchanges --------------------------------------------------------------

void ValmoraStream::dropPendingInput()
{
    // What the socket has not taken in yet counts as well.
    for (int round = 0; round < 8; ++round) {
        if (bytesAvailable() > 0)
            readAll();
        if (state() != QAbstractSocket::ConnectedState || !waitForReadyRead(0))
            break;
    }
    // The wait of the last round may have brought in bytes that the loop no longer read.
    if (bytesAvailable() > 0)
        readAll();
}

QString ValmoraStream::SendReceive(QString command, bool wait)
{
    // Held for the whole exchange, including the wait. A caller may already hold ackLock(); taking
    // the two in the opposite order could deadlock.
    QMutexLocker locker(&commandLock());
    if (stopRequested())
        return QString();

    QByteArray bytes = command.toLatin1();
    // Commands end with a carriage return on the line: "[D05:STATUS]" is sent with one added.
    if (!bytes.contains('\r'))
        bytes.append('\r');
    // With the link down nothing is sent and the wait loop is skipped, so the caller gets the same
    // empty text as for a valve that does not answer.
    const bool up = state() == QAbstractSocket::ConnectedState;
    if (up) {
        // A late reply to an earlier command is no reply to this one.
        if (wait)
            dropPendingInput();
        write(bytes);
        // write() only fills the socket's buffer; flushing hands over what it can now, without
        // waiting for the event loop.
        flush();
    }
    if (!wait)
        return QString();

    QByteArray reply;
    bool ended = false;
    QElapsedTimer clock;
    clock.start();
    while (up && state() == QAbstractSocket::ConnectedState && !stopRequested()) {
        if (bytesAvailable() > 0) {
            // Never reads more than the bound still allows, so a stream without an end mark cannot
            // make the reply grow past ReplyBoundBytes.
            const QByteArray chunk = read(ReplyBoundBytes - reply.size());
            reply += chunk;
            // Looking at the new chunk is enough, because an end mark in an earlier one would have
            // left the loop. Bytes that arrive after the mark are dropped before the next command
            // that waits.
            ended = chunk.contains('\r') || chunk.contains('\n') || chunk.contains(']');
            if (ended)
                break;
            if (reply.size() >= ReplyBoundBytes)
                break;
        }
        // The budget covers the whole reply: bytes trickling in one by one do not extend it.
        // ReplyWaitMs limits a single wait, so the stop flag is looked at in between.
        const qint64 left = ReplyBudgetMs - clock.elapsed();
        if (left <= 0)
            break;
        if (bytesAvailable() == 0)
            waitForReadyRead(int(qMin<qint64>(ReplyWaitMs, left)));
    }

    QString text = QString::fromUtf8(reply);
    text.remove(QLatin1Char('\r'));
    // Logged even when the reply is incomplete, so the log can show text that the caller receives
    // as empty.
    if (logFile > 0) {
        appendLog(QStringLiteral("%1 send: %2 rtn: %3\n")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), command, text));
    }
    // An answer cut off by the budget or the byte bound is no answer: its
    // first piece alone ("[D05:POSI", "[D05:POSITION:01") would read as a
    // position that the valve never reported.
    return ended ? text : QString();
}

QString ValmoraStream::logFilePath(int port)
{
    // Port 4001 gives "Valmora_4001.log" in the application's folder. The address is not part of
    // the name, so links with the same port share a file.
    return QStringLiteral("%1/Valmora_%2.log").arg(Definitions::GetJustApplicationPath()).arg(port);
}

void ValmoraStream::appendLog(const QString &line) const
{
    // Opened and closed for each entry; if the file cannot be opened, the entry is dropped and the
    // exchange goes on.
    QFile file(logFilePath(ServicePort));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line.toUtf8());
}

bool ValmoraStream::acknowledged(const QString &address, const QString &reply)
{
    // "[D05:ACK]" confirms D05. An empty reply, or one for another valve, ends in
    // signalAnswerError unless the group is stopping.
    if (reply.contains(address + QStringLiteral(":ACK")))
        return true;
    // Cut short by the end of the group: no word on the valve.
    if (stopRequested())
        return false;
    emit signalAnswerError(address);
    return false;
}

// --- Operations -------------------------------------------------------------

int ValmoraStream::tenths(float position)
{
    // In float, as the controllers have always been sent: 33.3 gives 333.
    const float scaled = position * 10.0f;
    // The conversion cuts off, it does not round: 45.67 gives 456. Storing the product as float
    // matters: 33.3f is slightly below 33.3, and its product rounds to 333.0 in float, while in
    // double it would stay below 333 and be cut to 332.
    return int(scaled);
}

void ValmoraStream::setPosition(QString address, float position, bool async)
{
    // 45.5 for D05 gives "[D05:SET POINT:455]".
    const QString command =
        QStringLiteral("[") + address + QStringLiteral(":SET POINT:") + QString::number(tenths(position)) + QStringLiteral("]");
    if (async) {
        SendReceive(command, false);
        return;
    }
    acknowledged(address, SendReceive(command, true));
}

bool ValmoraStream::setEdgeCalibration(QString address, bool async)
{
    const QString command = QStringLiteral("[") + address + QStringLiteral(":EDGE]");
    if (async) {
        SendReceive(command, false);
        // False here means "not known yet", not "failed"; the acknowledgement arrives through the
        // asynchronous reader.
        return false;
    }
    return acknowledged(address, SendReceive(command, true));
}

bool ValmoraStream::setEdgeAutoCalibration(QString address, bool async)
{
    const QString command = QStringLiteral("[") + address + QStringLiteral(":SetADC500]");
    if (async) {
        SendReceive(command, false);
        return false;
    }
    return acknowledged(address, SendReceive(command, true));
}

bool ValmoraStream::setSetupMode(QString address, bool on, bool async)
{
    const QString command = QStringLiteral("[") + address + (on ? QStringLiteral(":SETUP:ON]") : QStringLiteral(":SETUP:OFF]"));
    if (async) {
        SendReceive(command, false);
        return false;
    }
    return acknowledged(address, SendReceive(command, true));
}

void ValmoraStream::setAddress(QString address, int newAdr)
{
    // The new address goes out as a plain number without padding, 7 as "[D05:ADDRESS:7]", and no
    // acknowledgement is awaited.
    SendReceive(QStringLiteral("[") + address + QStringLiteral(":ADDRESS:") + QString::number(newAdr) + QStringLiteral("]"),
                false);
}

float ValmoraStream::getPosition(QString address, bool async)
{
    const QString command = QStringLiteral("[") + address + QStringLiteral(":STATUS]");
    if (async) {
        SendReceive(command, false);
        // A placeholder: the position of an asynchronous group comes through the reader, and
        // readValve ignores this value.
        return 0.0f;
    }
    QString reply = SendReceive(command, true);
    // -1.0 means no usable answer, and readValve counts it as a miss.
    if (reply.isEmpty() || !reply.contains(address))
        return -1.0f;
    const QString key = QStringLiteral("[") + address + QStringLiteral(":POSITION:");
    // A reply that names the valve but carries no position gives 0.0, which readValve does not
    // count as a miss.
    if (!reply.contains(key))
        return 0.0f;
    // "[D05:POSITION:0123]" is reduced to "0123", giving 123 / 10 = 12.3. Trimming removes a line
    // feed left at the end; other leftover text makes the conversion fail and gives -1.0.
    reply.remove(key);
    reply.remove(QLatin1Char(']'));
    bool ok = false;
    const float value = reply.trimmed().toFloat(&ok);
    return ok ? value / 10.0f : -1.0f;
}

QString ValmoraStream::getEdgeLimits(QString address)
{
    QString reply = SendReceive(QStringLiteral("[") + address + QStringLiteral(":GETLIMITS]"), true);
    // Limits come back under the same key as a position. Without it the raw reply, possibly empty,
    // is returned after the error signal, so the returned text alone does not prove success.
    if (!reply.contains(address + QStringLiteral(":POSITION:"))) {
        emit signalAnswerError(address);
        return reply;
    }
    reply.remove(QStringLiteral("[") + address + QStringLiteral(":POSITION:"));
    reply.remove(QLatin1Char(']'));
    return reply;
}

QString ValmoraStream::cleanQString(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // Lower-case letters, blanks, points, signs and control characters are dropped: "[D05:
        // POSITION:0123]" followed by a line end becomes "[D05:POSITION:0123]". A key searched for
        // in cleaned text may therefore use only the characters kept here.
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || u == ':' || u == '[' || u == '\\' || u == ']')
            kept.append(c);
    }
    return kept;
}
