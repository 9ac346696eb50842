/*
 * Polls the valves of one controller link in timed slots and carries out the plugin's requests on
 * that link. A timer tick lays out one slot per valve; a slot sends the pending set point or else
 * asks for the position, and what comes back goes into the shared reports. A synchronous group
 * gets its answer inside the slot, while an asynchronous one collects replies in a separate reader
 * that cuts the byte stream into records. Link signals start and stop the polling, and a cycle
 * counter makes slots of an earlier link run empty. Calibration and setup-mode commands of an
 * asynchronous group are matched with their acknowledgements through per-address flags, checked
 * when a window ends.
 */
#include "valmoraobject.h"
#include "valmoralog.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTimer>

QMutex &ValmoraObject::ackLock()
{
    // Recursive, so a thread that already holds it can lock it again without blocking itself.
    static QMutex ackReqLock(QMutex::Recursive);
    return ackReqLock;
}

ValmoraObject::ValmoraObject(QString ip, QString port, int log, ValveList valves, int timeout, bool async,
                             QObject *parent)
    : ValmoraStream(ip, port, log, parent), IndexAdrList(valves), Async(async),
      m_reports(std::make_shared<ValveReports>(ip + QLatin1Char(':') + port, async))
{
    // Each read is handled before the next is taken in: a controller that
    // floods the link holds no more than this here, and the group's poll
    // slots and requests keep their turn.
    setReadBufferSize(ReadBufferBytes);
    // -1.0 stands for "no set point pending", since 0.0 is a real set point. The two flag maps
    // must know every address of the group from the start: takeRecords clears a flag only for an
    // address it finds there.
    for (const ValveEntry &valve : IndexAdrList) {
        spReq.insert(valve.second.address, -1.0f);
        setupModeWaitACK.insert(valve.second.address, false);
        calibrationWaitACK.insert(valve.second.address, false);
    }

    timerDE = new QTimer(this);
    timerDE->setTimerType(Qt::PreciseTimer);
    timerDE->setInterval(pollIntervalFor(IndexAdrList.size(), Async, timeout));

    if (Async) {
        timerAckCheck = new QTimer(this);
        timerAckCheck->setSingleShot(true);
        timerAckCheck->setTimerType(Qt::PreciseTimer);
        timerAckCheck->setInterval(AckWindowMs);
        connect(timerAckCheck, &QTimer::timeout, this, &ValmoraObject::timeoutAckCheck, Qt::QueuedConnection);
    }

    Host = ip + QLatin1Char(':') + port;
    pollingOffset = pollingOffsetFor(ServicePort);

    connect(timerDE, &QTimer::timeout, this, &ValmoraObject::timeoutDE, Qt::QueuedConnection);
    // The base constructor only queues its first connection attempt, so these connections are in
    // place before the first link signal. Both are queued to the same object, which keeps
    // "connecting" ahead of the "connected" that follows it.
    connect(this, &ValmoraStream::signalDEConnecting, this, &ValmoraObject::slotDEConnecting, Qt::QueuedConnection);
    connect(this, &ValmoraStream::signalDEConnected, this, &ValmoraObject::slotDEConnected, Qt::QueuedConnection);
}

ValmoraObject::~ValmoraObject()
{
    requestStop();
}

int ValmoraObject::pollIntervalFor(int valves, bool async, int timeout)
{
    // The interval grows with the group so that the last slot falls before the next tick. 10
    // asynchronous valves keep 5000 ms, 12 get 500 * 13 = 6500 ms; 20 synchronous valves keep 5000
    // ms, 21 get 250 * 22 = 5500 ms. A larger timeout replaces the result, a smaller one changes
    // nothing.
    const int step = async ? AsyncStepMs : SyncStepMs;
    int interval = CycleMs;
    if ((async && valves > 10) || valves > 20)
        interval = step * (valves + 1);
    if (timeout > interval)
        interval = timeout;
    return interval;
}

int ValmoraObject::pollingOffsetFor(int port)
{
    // Port 4002 leaves 2 and gives 200 ms, so groups on consecutive ports start their slots at
    // different times after a tick.
    return (port % 4) * 100;
}

int ValmoraObject::pollInterval() const
{
    return timerDE->interval();
}

int ValmoraObject::getIndex(QString address) const
{
    int index = -1;
    for (const ValveEntry &valve : IndexAdrList) {
        if (valve.second.address == address)
            index = valve.first;
    }
    return index;
}

void ValmoraObject::setPositionReq(QString address, float position)
{
    // Replaces a set point still waiting: of several requests before the valve's slot only the
    // newest is sent. An address outside the list is stored but has no slot to send it.
    spReq.insert(address, position);
}

void ValmoraObject::logState()
{
    qCDebug(lcValmora).noquote() << Host << "socket state" << state();
}

bool ValmoraObject::isPolling() const
{
    return timerDE->isActive();
}

// --- Link up and down -------------------------------------------------------

void ValmoraObject::slotDEConnecting()
{
    if (Async) {
        // The reader stays off until the new link is up; slotDEConnected attaches it again.
        disconnect(this, &QIODevice::readyRead, this, &ValmoraObject::slotSocketReadyRead);
        if (timerAckCheck->isActive())
            timerAckCheck->stop();
    }
    if (timerDE->isActive())
        timerDE->stop();
    // The slots still waiting from the cycle of the old link are not served.
    ++m_cycle;
    // Half a record of the old link must not be joined to the first bytes of the new one.
    m_received.clear();
}

void ValmoraObject::slotDEConnected()
{
    if (Async) {
        // The unique flag keeps a repeated call from attaching the reader twice, which would run
        // it twice for each read.
        connect(this, &QIODevice::readyRead, this, &ValmoraObject::slotSocketReadyRead,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        // Bytes that came with the connection.
        if (bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &ValmoraObject::slotSocketReadyRead, Qt::QueuedConnection);
    }
    timerDE->start();
    qCDebug(lcValmora).noquote().nospace() << "Polling " << Host << " every " << timerDE->interval() << " ms";
}

// --- Poll cycle -------------------------------------------------------------

void ValmoraObject::timeoutDE()
{
    const int step = Async ? AsyncStepMs : SyncStepMs;
    // Each slot remembers the cycle it was planned in and compares it when it fires. Three
    // synchronous valves on port 4001 are served 100, 350 and 600 ms after the tick.
    const int cycle = m_cycle;
    for (int i = 0; i < IndexAdrList.size(); ++i) {
        QTimer::singleShot(pollingOffset + i * step, Qt::PreciseTimer, this, [this, i, cycle] {
            if (cycle == m_cycle)
                readValve(i);
        });
    }
}

void ValmoraObject::readValve(int i)
{
    if (i < 0 || i >= IndexAdrList.size() || stopRequested())
        return;
    // A slot while the link is down serves nothing (its cycle ends with the link).
    if (state() != QAbstractSocket::ConnectedState)
        return;
    const int index = IndexAdrList.at(i).first;
    const QString a = IndexAdrList.at(i).second.address;
    const float setPoint = spReq.value(a, -1.0f);

    if (Async) {
        // Every slot counts as a miss until a reply reports the position.
        reportMiss(index, a);
        // A pending set point takes the place of the position request in this slot; the next slot
        // asks for the position again.
        if (setPoint >= 0.0f) {
            setPosition(a, setPoint, true);
            spReq.insert(a, -1.0f);
        } else {
            getPosition(a, true);
        }
        return;
    }

    if (setPoint >= 0.0f) {
        setPosition(a, setPoint, false);
        // Cleared whether or not the valve acknowledged, so a set point is sent once. No newer
        // request can be lost here: setPosition does not return to the event loop, where such
        // requests arrive.
        spReq.insert(a, -1.0f);
        return;
    }
    const float position = getPosition(a, false);
    // A wait cut short by the stop also gives -1.0, which must not be counted against the valve.
    if (stopRequested())
        return;
    if (position < 0.0f) {
        reportPosition(index, a, -1.0f);
        reportMiss(index, a);
    } else {
        reportPosition(index, a, position);
    }
}

void ValmoraObject::reportPosition(int index, const QString &address, float position)
{
    if (m_reports->putPosition(index, address, position))
        emit signalReportsWaiting();
}

void ValmoraObject::reportMiss(int index, const QString &address)
{
    if (m_reports->putMiss(index, address))
        emit signalReportsWaiting();
}

// --- Reply reader of an asynchronous group ----------------------------------

void ValmoraObject::slotSocketReadyRead()
{
    // This slot is queued and may run after the link has dropped; bytes received before that are
    // still handled.
    if (state() != QAbstractSocket::ConnectedState && bytesAvailable() == 0)
        return;
    // Cleaning drops line ends, blanks and characters damaged by a read that ends inside them, so
    // the keys can be searched as plain text.
    m_received += cleanQString(QString::fromUtf8(readAll()));
    // Only records that are complete; the rest waits for the next read.
    const int end = m_received.lastIndexOf(QLatin1Char(']'));
    QString records;
    if (end >= 0) {
        // With "[D05:POSITION:0123][D06:POS" received, the first record is handled now and
        // "[D06:POS" stays until a later read completes it.
        records = m_received.left(end + 1);
        m_received.remove(0, end + 1);
    }
    QString left;
    if (m_received.size() > ReceiveBound) {
        // No end mark in sight: this is no record.
        left = m_received;
        m_received.clear();
    }
    if (!records.isEmpty())
        takeRecords(records);
    if (!left.isEmpty() && logFile > 0) {
        appendLog(QStringLiteral("%1 Async Dcode Left: %2 \n")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), left));
    }
}

void ValmoraObject::takeRecords(const QString &records)
{
    // Each record is searched without its "]". In "[D05:POSITION:0123" the key begins at 4, the
    // three characters before it give "D05", and the four after it give 123 / 10 = 12.3.
    static const QString positionKey = QStringLiteral(":POSITION:");
    static const QString ackKey = QStringLiteral(":ACK");
    QString left;
    int from = 0;
    while (from < records.size()) {
        int end = records.indexOf(QLatin1Char(']'), from);
        if (end < 0)
            end = records.size();
        QString record = records.mid(from, end - from);
        from = end + 1;
        if (record.isEmpty())
            continue;
        // The three characters before a key name the valve.
        auto addressBefore = [&record](int at) {
            const int from = qMax(0, at - 3);
            return record.mid(from, at - from);
        };
        for (int at = record.indexOf(positionKey); at >= 0; at = record.indexOf(positionKey)) {
            const QString address = addressBefore(at);
            const QString digits = record.mid(at + positionKey.size(), 4);
            // Cutting off what was handled lets the search move on and guarantees that the loop
            // ends, even when the digits are unusable.
            record.remove(0, at + positionKey.size() + digits.size());
            bool ok = false;
            const float value = digits.toFloat(&ok);
            // Fewer than four characters are a damaged value: "12" would otherwise be reported as
            // 1.2.
            if (ok && digits.size() == 4)
                reportPosition(getIndex(address), address, value / 10.0f);
        }
        for (int at = record.indexOf(ackKey); at >= 0; at = record.indexOf(ackKey)) {
            const QString address = addressBefore(at);
            record.remove(0, at + ackKey.size());
            // An acknowledgement names the valve but not the command, so both flags are cleared.
            // Addresses that are not in the maps are not added.
            if (calibrationWaitACK.contains(address))
                calibrationWaitACK.insert(address, false);
            if (setupModeWaitACK.contains(address))
                setupModeWaitACK.insert(address, false);
        }
        left += record;
    }
    if (!left.isEmpty() && logFile > 0) {
        appendLog(QStringLiteral("%1 Async Dcode Left: %2 \n")
                      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), left));
    }
}

// --- Requests of the plugin -------------------------------------------------

void ValmoraObject::slotSetPosition(QString host, QString address, float position)
{
    // Every request carries the host text of its group; the comparison is exact, with Host built
    // as address, colon and port text.
    if (host != Host)
        return;
    setPositionReq(address, position);
}

void ValmoraObject::slotSetAddress(QString host, QString address, int newAdr)
{
    if (host != Host || stopRequested())
        return;
    // No reply is awaited, and the group's list keeps the old address, which is polled as before.
    setAddress(address, newAdr);
}

void ValmoraObject::registerAck(const QString &address)
{
    // The caller holds ackLock(). A running window is not extended: a request made 1000 ms into it
    // is checked after the remaining 500 ms.
    ackReqAdrList.append(address);
    if (!timerAckCheck->isActive())
        timerAckCheck->start();
}

void ValmoraObject::slotSetEdgeCalibration(QString host, QString address, QString version)
{
    if (host != Host || stopRequested())
        return;
    bool ok = false;
    int number = version.trimmed().toInt(&ok);
    if (!ok)
        number = 0;
    // The version picks the command: "2023" or higher uses the automatic calibration, while "2019"
    // or a text that is no number (taken as 0) uses the plain one.
    const bool automatic = number >= 2023;

    if (Async) {
        QMutexLocker locker(&ackLock());
        // Raised before the command goes out. The reader runs in this same thread, so it cannot
        // see the acknowledgement before the address is registered below.
        calibrationWaitACK.insert(address, true);
        if (automatic)
            setEdgeAutoCalibration(address, true);
        else
            setEdgeCalibration(address, true);
        registerAck(address);
        return;
    }
    // Waits for the reply in this call. On failure no signal is sent from here, because
    // acknowledged() has already reported the missing answer.
    const bool done = automatic ? setEdgeAutoCalibration(address, false) : setEdgeCalibration(address, false);
    if (done)
        emit signalEdgeCalibrated(getIndex(address));
}

void ValmoraObject::slotSetSetupMode(QString host, QString address, bool b)
{
    if (host != Host || stopRequested())
        return;
    if (Async) {
        QMutexLocker locker(&ackLock());
        setupModeWaitACK.insert(address, true);
        setSetupMode(address, b, true);
        registerAck(address);
        return;
    }
    const bool done = setSetupMode(address, b, false);
    // Only a failed switch-on is told as a failure of the setup mode. A stop during the wait says
    // nothing about the valve and is left out.
    if (b && !done && !stopRequested())
        emit signalSetupModeFailed(getIndex(address));
}

void ValmoraObject::timeoutAckCheck()
{
    for (;;) {
        QMutexLocker locker(&ackLock());
        if (ackReqAdrList.isEmpty())
            break;
        const QString address = ackReqAdrList.takeFirst();
        // One valve may have been registered several times within the window; it is checked once.
        ackReqAdrList.removeAll(address);
        const int n = getIndex(address);
        if (!calibrationWaitACK.value(address, false))
            emit signalEdgeCalibrated(n);
        if (setupModeWaitACK.value(address, false))
            emit signalSetupModeFailed(n);
    }
    timerAckCheck->stop();
}
