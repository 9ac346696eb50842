#pragma once
// Modbus TCP to one device: our own client over the frame codec of
// modbuslink (modbusframe.h). Requests go out as they come, each with a
// transaction id of its own, and replies are matched by that id. The stream
// is trusted only while it keeps to the rules; the link is dropped (closed,
// dropped() with the reason, then the unconnected state) at the first of:
//   - a request without its reply within timeout() ms: a late reply could be
//     taken for a later request;
//   - a frame out of rule (protocol id, length), or a reply whose length does
//     not fit its own function code: the stream is out of step;
//   - more than MaxUnmatchedFrames frames, on one connection, that answer no
//     request.
// A well-framed reply with another function or another count of values is
// handed on as it is; the caller refuses it and the link stays.
//
// At most ReadChunk bytes are taken in per pass of the event loop, and the
// socket keeps at most SocketBufferSize bytes unread, so a flood of frames
// neither holds the loop nor fills the memory.
//
// Qt's QModbusTcpClient is not used: it cannot tell its user of frames that
// answer nothing, never checks a frame's length against its PDU, copies its
// whole receive buffer for each frame taken out of it, and stops a request's
// time-out as soon as a header with its id arrives. See docs/modbus-plugins.md.
//
// Runs in the plugin's thread.
#include "modbustransport.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>

class QTcpSocket;
class QTimer;

class ModbusTcpTransport : public ModbusTransport
{
    Q_OBJECT
public:
    static constexpr int MaxUnmatchedFrames = 3;
    static constexpr int ReadChunk = 4096;
    static constexpr qint64 SocketBufferSize = 64 * 1024;

    explicit ModbusTcpTransport(QObject *parent);
    ~ModbusTcpTransport() override;

    void setAddress(const QString &host, int port);
    QString where() const override;
    bool connectDevice() override;
    void disconnectDevice() override;
    ModbusExchange *send(int server, const QByteArray &request) override;

private:
    struct Pending
    {
        QPointer<ModbusExchange> exchange;
        QDeadlineTimer deadline;
    };

    void readSome();
    void socketStateChanged(QAbstractSocket::SocketState state);
    void expire();
    void armTimer();
    // Closes the link; the requests pending fail, those past their time
    // without an answer.
    void drop(const QString &why);
    void failPending(const QString &why, bool byDeadline);
    quint16 nextTransaction();

    QString m_host;
    int m_port = 502;
    QTcpSocket *m_socket;
    QTimer *m_timer;
    QByteArray m_buffer; // received bytes not yet cut into frames
    QHash<quint16, Pending> m_pending;
    quint16 m_transaction = 0;
    int m_unmatched = 0;
    bool m_readQueued = false;
};
