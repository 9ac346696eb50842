/*
 * Keeps one PLC link alive and drives the blocks of its point map. Construction builds the timers,
 * reads the map and starts the first connection attempt; after that the work runs from timer
 * events and block signals. The connection timer and the poll timer take turns: a made link stops
 * the first and starts the second, and a lost link does the reverse. The blocks share the one
 * client, get their poll through SignalReadData and report a broken link back through
 * slotResError.
 */
#include "s7device.h"
#include "attached.h"
#include "kerrithlog.h"
#include "s7client.h"
#include "s7map.h"
#include "s7subscription.h"
#include "statusreport.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcKerrith, "tarn.kerrith")

s7device::s7device(QString prefix, QString address, int rackNum, int slotNum, QString cfgFile, QObject *parent)
    : QObject(parent), prefix(prefix), address(address), rackNum(rackNum), slotNum(slotNum)
{
    s7client = new TS7Client;
    timerConn = new QTimer(this);
    timerRead = new QTimer(this);
    timerRead->setInterval(1000);
    m_pause = new QTimer(this);
    m_pause->setSingleShot(true);
    m_pause->setInterval(ReconnectPauseMs);
    connect(timerConn, &QTimer::timeout, this, &s7device::timeoutConn);
    connect(timerRead, &QTimer::timeout, this, &s7device::timeoutRead);
    connect(m_pause, &QTimer::timeout, this, &s7device::pauseOver);

    readCfgXml(cfgFile);
    // The number of polled blocks is known only once the map is read, so this replaces the
    // interval set above.
    timerRead->setInterval(pollPeriodMs(subPollList.size()));
    // The attempt itself runs from the pause timer, so neither linkLost nor linkMade is emitted
    // before the constructor returns.
    timerConnStart();
}

s7device::~s7device()
{
    timerConnStop();
    timerReadStop();
    m_pause->stop();
    s7client->Disconnect();
    // The blocks use the client: they go first.
    qDeleteAll(m_blocks);
    m_blocks.clear();
    subPollList.clear();
    delete s7client;
    s7client = nullptr;
}

int s7device::pollPeriodMs(int polledBlocks)
{
    // 10 blocks give 1000 ms, 11 give 1100 and 25 give 2500.
    return polledBlocks > 10 ? 1000 + 100 * (polledBlocks - 10) : 1000;
}

int s7device::pollIntervalMs() const
{
    return timerRead->interval();
}

bool s7device::isPolling() const
{
    return timerRead->isActive();
}

void s7device::readCfgXml(const QString &path)
{
    const S7Map map = S7MapReader::read(path);
    for (const QString &text : map.refusals)
        tarn::reportAlarm(text, lcKerrith());
    // The plugin tells it in "Errors".
    m_mapError = map.error;
    for (const S7MapEntry &e : map.blocks) {
        auto *block = new Attached<S7Subscription>(prefix + e.tagname, s7client, e.area, e.dbNumber, e.start,
                                                   e.amount, e.wordLen, e.rw, e.filterMs);
        m_blocks.append(block);
        connect(block, &S7Subscription::resError, this, &s7device::slotResError);
        connect(block, &S7Subscription::writeNotSent, this, &s7device::slotWriteNotSent);
        const QString rw = e.rw.toUpper();
        // The two letters are tested apart; a block with neither is created but neither polled nor
        // written.
        if (rw.contains(QLatin1Char('R'))) {
            subPollList.append(block);
            // Queued delivery makes each block's read an event of its own, so reads queued before
            // a link loss still run and fail; slotResError has to absorb the repeats.
            connect(this, &s7device::SignalReadData, block, &S7Subscription::SlotReadData, Qt::QueuedConnection);
        }
        if (rw.contains(QLatin1Char('W')))
            connect(block, &Subscription::SignalEventOccured, block, &S7Subscription::SlotEventOccured,
                    Qt::QueuedConnection);
    }
}

void s7device::reconnect()
{
    s7client->Disconnect();
    m_pause->start();
}

void s7device::pauseOver()
{
    qCDebug(lcKerrith).noquote() << QStringLiteral("S7 Try to connect %1 %2 %3").arg(address).arg(rackNum).arg(slotNum);
    const QByteArray text = address.toLatin1();
    const int rc = s7client->ConnectTo(text.constData(), rackNum, slotNum);
    if (rc != 0) {
        const QString why = QStringLiteral("%1 (code 0x%2)").arg(QString::fromLatin1(s7ErrorText(rc))).arg(rc, 0, 16);
        qCDebug(lcKerrith).noquote() << QStringLiteral("S7 connection failed: ") + why;
        emit linkLost(QStringLiteral("cannot connect: ") + why);
        // The connection timer still runs and brings the next attempt: counted from its start, the
        // pause ends at 200 ms, ConnectTo gives up by about 1200 ms and the tick comes at 2000 ms.
        return;
    }
    timerConnStop();
    qCDebug(lcKerrith).noquote() << QStringLiteral("S7 Connected in %1 ms").arg(s7client->ExecTime());
    m_writeDropReported = false;
    timerRead->start();
    emit linkMade();
}

void s7device::timerConnStart()
{
    timerConnStop();
    reconnect();
    timerConn->start(ConnectPeriodMs);
}

void s7device::timerConnStop()
{
    if (timerConn->isActive())
        timerConn->stop();
}

void s7device::timerReadStop()
{
    if (timerRead->isActive())
        timerRead->stop();
}

void s7device::timeoutConn()
{
    // An attempt already waits for its pause.
    if (!s7client->Connected() && !m_pause->isActive())
        reconnect();
}

void s7device::timeoutRead()
{
    if (s7client->Connected()) {
        emit SignalReadData();
        return;
    }
    timerReadStop();
    emit linkLost(QStringLiteral("the connection was closed"));
    timerConnStart();
}

void s7device::slotResError()
{
    // The first error of an outage stops the poll timer, so a stopped timer marks later errors as
    // repeats and keeps them from restarting the pause.
    if (!timerRead->isActive())
        return;
    timerReadStop();
    emit SignalResError();
    timerConnStart();
}

void s7device::slotWriteNotSent(QString name)
{
    qCDebug(lcKerrith).noquote() << name + QStringLiteral(" W not sent: not connected");
    // One flag serves all blocks of the device, and pauseOver clears it when a link is made.
    if (m_writeDropReported)
        return;
    m_writeDropReported = true;
    tarn::reportError(QStringLiteral("S7 write of \"%1\" not sent: the PLC %2 is not connected").arg(name, address),
                      lcKerrith());
}
