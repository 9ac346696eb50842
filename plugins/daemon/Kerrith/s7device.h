#pragma once
// One S7 PLC of the S7 plugin: the client, the blocks of the point map, and
// two timers that keep the link up and poll.
//
// Connecting: reconnect() closes the link and, 200 ms later (a single-shot
// timer), tries ConnectTo; a link made starts the poll timer. The connection
// timer ticks every 2000 ms and tries again while the link is down.
// Polling: every 1000 ms (100 ms more for each polled block beyond 10) the
// device emits SignalReadData(), which reaches each block whose "RW" contains
// "R" as a queued call. A block whose transfer left the link down stops the
// poll, emits SignalResError() once per outage, and the device reconnects. A
// block's item error leaves the poll and the link alone.
// A write while the link is down is dropped and reported in "Errors" once per
// outage.
// The link's state for the plugin's texts: linkLost() for each failed attempt
// and each transfer error (the plugin tells an outage once), linkMade() for
// each connection made.
//
// Runs: in the host's event-loop thread; no call of it waits inside an event
// loop of its own, so it may be deleted at any time between events.
#include <QList>
#include <QObject>
#include <QString>

class QTimer;
class S7Subscription;
class TS7Client;

class s7device : public QObject
{
    Q_OBJECT
public:
    s7device(QString prefix, QString address, int rackNum, int slotNum, QString cfgFile, QObject *parent = nullptr);
    ~s7device() override;

    static constexpr int ConnectPeriodMs = 2000;
    static constexpr int ReconnectPauseMs = 200;
    // The poll period for a number of polled blocks.
    static int pollPeriodMs(int polledBlocks);

    int pollIntervalMs() const;
    int blockCount() const { return m_blocks.size(); }
    // Why the point map could not be read (no file, not well-formed, another
    // root), else empty; the device then runs without blocks.
    QString mapError() const { return m_mapError; }
    bool isPolling() const;

signals:
    void SignalReadData();
    void SignalResError();
    void linkLost(const QString &why);
    void linkMade();

public slots:
    void timeoutConn();
    void timeoutRead();
    void slotResError();

private slots:
    void pauseOver();
    void slotWriteNotSent(QString name);

private:
    void readCfgXml(const QString &path);
    QString m_mapError;
    void reconnect();
    void timerConnStart();
    void timerConnStop();
    void timerReadStop();

    QString prefix;
    QString address;
    int rackNum = 0;
    int slotNum = 0;
    TS7Client *s7client = nullptr;
    QList<S7Subscription *> subPollList;
    QTimer *timerConn = nullptr;
    QTimer *timerRead = nullptr;

    QTimer *m_pause = nullptr;
    QList<S7Subscription *> m_blocks; // every block of the map, owned
    bool m_writeDropReported = false;
};
