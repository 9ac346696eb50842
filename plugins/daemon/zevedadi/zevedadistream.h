#pragma once
// The link to one Zevedadies Ethernet I/O module: a TCP socket speaking the
// module's ASCII command protocol (see docs/zevedadi.md). On each connection
// it asks the module for its model ("$AAM"), then polls the inputs of that
// model every 300 ms and hands what it reads to the virtual hooks below; it
// sets outputs on request. A dropped or refused connection is tried again
// every 2000 ms; with tellOutages() the outage is told once in "Errors" and
// the module's first answer after it once in "Messages" (tarn::LinkOutage).
//
// Every reply wait blocks the calling thread, bounded to 300 ms and 256
// bytes in all, however the module sends.
//
// Runs: everything in the thread that made the link (the host's event loop).
#include <QString>
#include <QTcpSocket>

#include <memory>

namespace tarn {
class LinkOutage;
class PluginStatus;
}

class QTimer;

class ZevedAdiStream : public QTcpSocket
{
    Q_OBJECT
public:
    enum BOARD_TYPE {
        ERROR_TYPE = -1,
        TYPE_588 = 588,
        TYPE_516 = 516,
        TYPE_527 = 527,
        TYPE_538 = 538,
        TYPE_549 = 549,
        TYPE_560 = 560,
    };

    // One empty wait for reply bytes, and how many come in a row before a
    // reply counts as absent.
    static constexpr int ReplyWaitMs = 30;
    static constexpr int ReplyWaits = 10;
    // A reply wait in all, and the most bytes a reply may bring.
    static constexpr int ReplyBoundMs = 300;
    static constexpr int ReplyBoundBytes = 256;
    static constexpr int PollMs = 300;
    static constexpr int ReconnectMs = 2000;

    // port: decimal text (0 when it is not a number); Address: the module
    // address written into every command, "01" as a rule. Starts connecting.
    ZevedAdiStream(QString IPAddress, QString port, QString Address, QObject *parent = nullptr);
    ~ZevedAdiStream() override;
    // Tells the link's outages with the plugin's texts for the instance;
    // status must outlive the link.
    void tellOutages(const tarn::PluginStatus &status, const QString &instanceName);

    // Sends the command (Latin-1, a carriage return added when it holds
    // none). With replyRequired, waits for the reply and returns it without
    // carriage returns (empty when nothing came); bytes still waiting from an
    // earlier command are dropped before the command goes out. Sends nothing
    // and returns an empty text while the link is down.
    QString SendReceive(QString toSend, bool replyRequired);
    // Whether the last reply wait ended with a carriage return or line feed
    // (not by a bound, silence or a dropped link).
    bool lastReplyComplete() const { return m_replyComplete; }

    // One output on or off; the module gets the state of its whole output
    // byte. Channels outside the model's range are ignored.
    void SetBit588(int bit, bool high_low);
    void SetBit538(int bit, bool high_low);
    void SetBit527(int bit, bool high_low);
    // By the detected model.
    void SetBit(int bit, bool high_low);

    void TimerStart();
    void TimerStop();
    void Reconnect();

    BOARD_TYPE boardType() const { return typeOfUnit; }
    QString address() const { return Address; }
    QString hostText() const { return IPAddress; }
    int servicePort() const { return ServicePort; }

protected:
    // Hooks, in this order. The module object overrides all but StatusChange.
    virtual void TypeChange(BOARD_TYPE type);
    virtual void StatusChange(BOARD_TYPE type, int bit, bool high_low);
    virtual void StatusChange588(int bit, bool high_low);
    virtual void StatusChange516(int bit, bool high_low);
    virtual void StatusChange538(int bit, bool high_low);
    virtual void AdcChange(int channel, double value);
    // The name query of a connection found no known model (the link stays
    // connected and idle); called once until a model answers again. Writes
    // a debug line.
    virtual void NoModel(const QString &reply);

    // An output command: sent and its reply waited for (and not looked at)
    // while the link is up; while it is down nothing is sent, and the first
    // such command of each outage is reported in "Errors". The output states
    // are kept, so the group's next command carries them.
    void SendOutput(const QString &command);

    // A reply to command that does not parse: the publications stay as they
    // are and the debug log says why, once while the same fault lasts on
    // that slot (0-7 the analog channels, DigitalSlot the digital read).
    void refuseReply(int slot, const QString &command, const QString &reply, const QString &why);
    // The text quoted, line ends and bytes outside printable ASCII escaped.
    static QString escaped(const QString &text);
    static constexpr int DigitalSlot = 8;

    // Ends the link for good: no timer, no reconnection, no hook any more.
    // Called by the destructors before anything of the object goes.
    void shutDown();

private slots:
    void timeout();
    void timeout588();
    void timeout549();
    void timeout516();
    void timeout538();
    void connected();
    void disconnected();

private:
    void pollDigital(BOARD_TYPE type);
    QTimer *startPoll(void (ZevedAdiStream::*slot)());
    // Stops every poll timer and lets it go later: one of them may be the
    // sender of the slot that is running.
    void dropPollTimers();
    static QString hex2(unsigned value);

    QString IPAddress;
    int ServicePort = 0;
    QString Address;
    QTimer *timer = nullptr;
    QTimer *timer588 = nullptr;
    QTimer *timer549 = nullptr;
    QTimer *timer516 = nullptr;
    QTimer *timer538 = nullptr;
    BOARD_TYPE typeOfUnit = ERROR_TYPE;
    quint8 outPut588 = 0;
    quint8 inPut588 = 0;
    quint16 inPut516 = 0;
    quint16 outPut527 = 0;
    quint8 outPut538 = 0;
    quint8 inPut538 = 0;
    bool firstRun = true;

    bool m_replyComplete = false;
    bool m_reconnecting = false;   // Reconnect closes the socket itself
    bool m_restartQueued = false;  // a reconnection waits for the event loop
    bool m_outageReported = false; // an output change of this outage is reported
    bool m_shutDown = false;
    QString m_refusals[DigitalSlot + 1]; // the refusal last told, per slot
    bool m_noModelTold = false;
    std::unique_ptr<tarn::LinkOutage> m_outage;
    void linkLost(const QString &why);
};
