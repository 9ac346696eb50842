#pragma once
// The TCP link of one valve group: a socket that connects to the group's
// controller endpoint, reconnects by itself and speaks the bracketed valve
// command protocol ("[D05:STATUS]" and a carriage return; see
// docs/valmora.md). A command exchange either waits for the reply
// (synchronous groups) or only sends (asynchronous groups, whose replies the
// group object reads as they come).
//
// Every exchange of every group in the process holds one process-wide
// recursive mutex (commandLock()), so no two exchanges overlap. A waiting
// exchange drops what is left over from earlier replies before it sends, and
// holds the mutex at most ReplyBudgetMs however the controller sends.
//
// Connection: a refused or pending attempt is retried every ReconnectMs; a
// lost link is tried again at once. The first attempt is queued by the
// constructor and runs once the event loop of the object's thread runs it, so
// a link made in one thread and moved to another connects from there.
//
// Runs: everything in the thread the link lives in (its group's thread),
// except requestStop(), which any thread may call.
#include <QAtomicInt>
#include <QMutex>
#include <QString>
#include <QTcpSocket>

class QTimer;

class ValmoraStream : public QTcpSocket
{
    Q_OBJECT
public:
    static constexpr int ReconnectMs = 5000;
    // One empty wait for reply bytes, and the most a whole reply may take.
    static constexpr int ReplyWaitMs = 30;
    static constexpr int ReplyBudgetMs = 7 * ReplyWaitMs;
    // The most bytes one reply may bring; more are left for the next exchange
    // to drop.
    static constexpr int ReplyBoundBytes = 1024;

    // port: decimal text (0 when it is not a number); log above 0 appends
    // every awaited exchange to logFilePath(port).
    ValmoraStream(QString ip, QString port, int log, QObject *parent = nullptr);
    ~ValmoraStream() override;

    // One exchange: sends command (Latin-1, a carriage return added when it
    // holds none). With wait, returns the reply (UTF-8, carriage returns
    // removed; empty when no whole reply, one that ends with a carriage
    // return, a line feed or "]", came within ReplyBudgetMs) and logs it;
    // without, returns an empty text at once. While the link is down nothing
    // is sent and the reply is empty.
    QString SendReceive(QString command, bool wait);

    // The protocol's operations. With async they only send (false, 0.0);
    // otherwise they wait and check the reply, and an unacknowledged command
    // emits signalAnswerError(address).
    void setPosition(QString address, float position, bool async);
    bool setEdgeCalibration(QString address, bool async);
    bool setEdgeAutoCalibration(QString address, bool async);
    bool setSetupMode(QString address, bool on, bool async);
    void setAddress(QString address, int newAdr);
    // The position in units (tenths / 10); -1.0 for no or a useless reply,
    // 0.0 for a reply of the valve that reports no position.
    float getPosition(QString address, bool async);
    // Always waits; the limits text of the reply.
    QString getEdgeLimits(QString address);

    // The text without every character but "0"-"9", ":", "A"-"Z", "[", "\" and "]".
    static QString cleanQString(const QString &text);
    // The set point in tenths as sent: position * 10 as a float, truncated.
    static int tenths(float position);
    // "<application directory>/Valmora_<port>.log".
    static QString logFilePath(int port);
    // The mutex every exchange of the process holds.
    static QMutex &commandLock();

    // From any thread: no more commands or reply waits; a running wait ends
    // within ReplyWaitMs. For a quick end of the group's thread.
    void requestStop();
    bool stopRequested() const { return m_stop.loadAcquire() != 0; }

    QString hostAddress() const { return IPAddress; }
    int servicePort() const { return ServicePort; }
    int logFlag() const { return logFile; }

public slots:
    void TimerStart();
    void TimerStop();
    void Reconnect();

signals:
    // A valve did not acknowledge a command.
    void signalAnswerError(QString address);
    // A connection attempt begins; the link is up.
    void signalDEConnecting();
    void signalDEConnected();
    // The link failed (a connection closed, an attempt that found no
    // controller): sent for each failure; the plugin tells an outage once.
    void signalLinkLost(QString why);

protected:
    // Appends one line to the group's log file (passed over when it cannot be opened).
    void appendLog(const QString &line) const;
    // Whether the reply acknowledges a command to address; emits
    // signalAnswerError(address) when it does not.
    bool acknowledged(const QString &address, const QString &reply);

    QTimer *timer = nullptr;
    QString IPAddress;
    int ServicePort = 0;
    int logFile = 0;

private slots:
    void timeout();
    void connected();
    void disconnected();

private:
    // Reads what is waiting on the socket and forgets it.
    void dropPendingInput();

    QAtomicInt m_stop;
    bool m_shutDown = false;
};
