#pragma once
// One request sent to the Modbus device and what came of it: the reply's PDU,
// no reply in time, or a failure of the link. Made by a ModbusTransport,
// which finishes it exactly once and then emits finished(); whoever handles
// it releases it with deleteLater(). The reply is given as it came: whether
// it fits the request is checked by the caller (modbuslink::checkReply).
// Runs in the plugin's thread.
#include <QByteArray>
#include <QModbusDevice>
#include <QObject>
#include <QString>

class ModbusExchange : public QObject
{
    Q_OBJECT
public:
    enum class Outcome {
        Pending,
        Answered, // reply() holds the reply's PDU, function code first
        NoAnswer, // no reply in time
        Failed,   // the request was lost with its link, or never sent
    };

    ModbusExchange(int server, const QByteArray &request, QObject *parent);
    ~ModbusExchange() override;

    int server() const { return m_server; }
    // The request's PDU.
    QByteArray request() const { return m_request; }
    Outcome outcome() const { return m_outcome; }
    bool isFinished() const { return m_outcome != Outcome::Pending; }
    QByteArray reply() const { return m_reply; }
    // Why there is no reply (NoAnswer, Failed).
    QString errorText() const { return m_errorText; }
    // The outcome in Qt's numbering of device errors, for the debug log:
    // NoError, TimeoutError or ReplyAbortedError.
    QModbusDevice::Error error() const;

    // For transports: each finishes a pending exchange once; later calls do nothing.
    void answer(const QByteArray &reply);
    void fail(Outcome outcome, const QString &why);

signals:
    void finished();

private:
    int m_server;
    QByteArray m_request;
    Outcome m_outcome = Outcome::Pending;
    QByteArray m_reply;
    QString m_errorText;
};
