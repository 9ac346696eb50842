#pragma once
// An FTP server in the test process, written from RFC 959, that does what a
// real server will not: no greeting, multi-line replies where a test wants
// them, a reply line of any length (streamed, so the server holds little of
// it), a PASV reply naming another address, listings with hostile names, a
// download that stalls. One client at a time; passive mode only; the data
// listener is bound to 127.0.0.1 whatever the PASV reply says.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

class ScriptedFtpServer : public QObject
{
    Q_OBJECT
public:
    explicit ScriptedFtpServer(QObject *parent = nullptr);
    bool listen();
    quint16 port() const;

    // Sent on connection; empty: the server says nothing at all.
    QByteArray greeting = "220 scripted server ready\r\n";
    // Whole replies (line ends included) by upper-case verb, instead of the
    // built-in answer: "PASS" -> "230-Welcome\r\n230 in\r\n".
    QHash<QByteArray, QByteArray> replies;
    // EPSV is refused with 502 when false.
    bool epsv = true;
    // The address in PASV replies, "h1,h2,h3,h4".
    QByteArray pasvAddress = "127,0,0,1";
    // The text sent for LIST.
    QByteArray listing;
    // Files served by RETR and SIZE and written by STOR.
    QHash<QByteArray, QByteArray> files;
    // When > 0, CWD is answered by one "250 " line of this many bytes.
    qint64 longReplyBytes = 0;
    // When true, RETR sends 1000 bytes and then holds the data connection.
    bool stallRetr = false;

    // Every command line received, in order.
    QList<QByteArray> commands;
    // Bytes of an over-long reply that the client took before it closed.
    qint64 longReplySent() const { return m_longSent; }
    int dataConnections() const { return m_dataConnections; }

private:
    void onConnection();
    void onControlData();
    void command(const QByteArray &line);
    void reply(const QByteArray &text);
    void openDataListener();
    void onDataConnection();
    void runTransfer();
    void finishData(const QByteArray &finalReply);
    void pumpLongReply();

    QTcpServer *m_server = nullptr;
    QTcpServer *m_dataServer = nullptr;
    QPointer<QTcpSocket> m_control;
    QPointer<QTcpSocket> m_data;
    QByteArray m_buffer;
    QByteArray m_pendingVerb; // LIST, RETR or STOR waiting for its data connection
    QByteArray m_pendingName;
    QByteArray m_upload;
    bool m_transferring = false;
    qint64 m_longLeft = 0;
    qint64 m_longSent = 0;
    int m_dataConnections = 0;
};
