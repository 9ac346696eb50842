#pragma once
// One valve group: the link to one controller endpoint (ValmoraStream) with
// the group's valves, its poll schedule and, for an asynchronous group, its
// reply reader and acknowledgement window.
//
// Poll schedule: one interval after the link comes up, and every interval
// after that, the valves are served one after another, valve i
// pollingOffset + i * step ms after the tick (step 250 ms, asynchronous 500
// ms; pollingOffset 0, 100, 200 or 300 ms by the port modulo 4). A slot sends
// the valve's pending set point, else a status request. A synchronous group
// waits for each reply and reports the position (-1.0 and a miss when none
// came); an asynchronous group reports a miss in every slot and the position
// when the reply arrives. Positions and misses reach the plugin through the
// group's ValveReports: the newest position of each valve, one hand-over
// (signalReportsWaiting) at a time.
//
// The requests of the plugin (set point, edge calibration, setup mode, new
// address) name the group by its host text ("address:port") and are ignored
// by the other groups. An asynchronous group checks the acknowledgements of
// its calibration and setup-mode commands at the end of an AckWindowMs
// window that starts with the first pending request.
//
// Runs: everything in the group's thread (the object is made in another
// thread and moved there before its thread starts); the connections among its
// own signals and slots are queued. ackLock() is held around the registration
// and the checking of pending acknowledgements; commandLock() may be taken
// while holding it, never the other way round.
#include "valmorastream.h"
#include "valvereports.h"

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPair>
#include <QStringList>

#include <memory>

class QTimer;

struct Actuator
{
    QString address; // "D" and two digits, D05
    QString version; // as written in the configuration, 2023
};

// A valve: its number (entry number - 1 of the plugin's arrays) and its controller.
using ValveEntry = QPair<int, Actuator>;
using ValveList = QList<ValveEntry>;

class ValmoraObject : public ValmoraStream
{
    Q_OBJECT
public:
    static constexpr int CycleMs = 5000;
    static constexpr int AckWindowMs = 1500;
    static constexpr int SyncStepMs = 250;
    static constexpr int AsyncStepMs = 500;
    // The most characters of an unfinished reply record kept for the next read.
    static constexpr int ReceiveBound = 256;
    // The most received bytes the link holds before they are handled.
    static constexpr int ReadBufferBytes = 64 * 1024;

    // timeout: the least poll interval (the plugin's TIMEOUT). Starts
    // connecting once the event loop of the object's thread runs.
    ValmoraObject(QString ip, QString port, int log, ValveList valves, int timeout, bool async,
                  QObject *parent = nullptr);
    ~ValmoraObject() override;

    // The poll interval of a group of that many valves.
    static int pollIntervalFor(int valves, bool async, int timeout);
    // 0, 100, 200 or 300 ms for ports from 0 up (the remainder keeps the sign).
    static int pollingOffsetFor(int port);

    // Serves the valve at position i of the list.
    void readValve(int i);
    // Makes position the pending set point of address (a negative one counts as none).
    void setPositionReq(QString address, float position);
    // The number of the last valve of the list with that address, -1 for none.
    int getIndex(QString address) const;

    QString host() const { return Host; }
    bool isAsync() const { return Async; }
    int pollInterval() const;
    int pollingOffsetMs() const { return pollingOffset; }
    // Whether the link is up and the poll timer runs.
    bool isPolling() const;
    // The pending set point of address, -1.0 for none.
    float pendingSetPoint(const QString &address) const { return spReq.value(address, -1.0f); }

    // The mutex around pending acknowledgements, one for the process.
    static QMutex &ackLock();

    // The group's position and miss reports for the plugin; shared, so that a
    // hand-over still waiting can be taken after the group is gone.
    std::shared_ptr<ValveReports> reports() const { return m_reports; }

signals:
    // Reports wait in reports(): emitted once per hand-over, from the
    // group's thread.
    void signalReportsWaiting();
    void signalEdgeCalibrated(int index);
    void signalSetupModeFailed(int index);
    void signalValveLimits(int index, QString limits);

public slots:
    void slotDEConnecting();
    void slotDEConnected();
    void slotSocketReadyRead();
    void timeoutDE();
    void timeoutAckCheck();
    void slotSetPosition(QString host, QString address, float position);
    void slotSetEdgeCalibration(QString host, QString address, QString version);
    void slotSetSetupMode(QString host, QString address, bool b);
    void slotSetAddress(QString host, QString address, int newAdr);
    // Writes the socket state to the debug output.
    void logState();

private:
    // Handles the complete records of the reader's buffer.
    void takeRecords(const QString &records);
    void registerAck(const QString &address);
    // Into the reports for the plugin; the first report of a hand-over tells it.
    void reportPosition(int index, const QString &address, float position);
    void reportMiss(int index, const QString &address);

    QTimer *timerDE = nullptr;
    QTimer *timerAckCheck = nullptr;
    ValveList IndexAdrList;
    QString Host;
    QMap<QString, bool> setupModeWaitACK;
    QMap<QString, bool> calibrationWaitACK;
    bool Async = false;
    QStringList ackReqAdrList;
    int pollingOffset = 0;
    QMap<QString, float> spReq;

    int m_cycle = 0;      // slots of an earlier cycle of the link do not run
    QString m_received;   // an unfinished reply record of the reader
    std::shared_ptr<ValveReports> m_reports;
};

Q_DECLARE_METATYPE(ValveList)
