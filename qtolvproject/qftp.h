#pragma once
// A small FTP client (RFC 959) over QTcpSocket, passive mode only, for the
// IDE's transfers to the legacy controller. Lives in the thread that made it
// (the GUI thread) and never blocks.
//
// Every call queues one command and returns its id; the commands run in turn
// from the event loop and each ends with exactly one commandFinished(id,
// error). A failed command drops the commands queued behind it without any
// signal. abort() fails the running command and drops the queue.
//
// The server is not trusted: reply and listing lines are limited to
// ftpwire::MaxLine bytes, data connections go only to the control
// connection's peer (the address in a PASV reply is ignored), and connecting,
// every reply and a stalled transfer have a time limit (timeout()).
// Transfers stream through the caller's device. No login argument is logged.
#include "qurlinfo.h"
#include "ftpwire.h"

#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QIODevice;
class QTcpSocket;

Q_DECLARE_LOGGING_CATEGORY(lcFtp)

class QFtp : public QObject
{
    Q_OBJECT
public:
    enum Command { None, ConnectToHost, Login, Cd, List, Get, Put };
    Q_ENUM(Command)
    // Files move byte for byte ("TYPE I").
    enum TransferType { Binary };

    static constexpr int DefaultTimeoutMs = 30000;

    explicit QFtp(QObject *parent = nullptr);
    ~QFtp() override;

    int connectToHost(const QString &host, quint16 port = 21);
    int login(const QString &user, const QString &password);
    int cd(const QString &dir);
    // Lists dir (the current folder when empty); each entry arrives as listInfo().
    int list(const QString &dir = QString());
    // Writes the remote file into dev, which must be open for writing.
    int get(const QString &file, QIODevice *dev, TransferType type = Binary);
    // Sends the rest of dev, which must be open for reading, as the remote file.
    int put(QIODevice *dev, const QString &file, TransferType type = Binary);
    void abort();

    // The running command (also while its commandFinished is delivered).
    Command currentCommand() const;
    int currentId() const;
    bool hasPendingCommands() const { return !m_queue.isEmpty(); }
    // The reason of the last failed command.
    QString errorString() const { return m_error; }

    // Limit for connecting, for each reply and for a transfer that stalls.
    void setTimeout(int ms);
    int timeout() const { return m_timeoutMs; }

signals:
    void commandFinished(int id, bool error);
    void listInfo(const QUrlInfo &info);
    void dataTransferProgress(qint64 done, qint64 total);

private:
    struct Pending
    {
        int id = 0;
        Command command = None;
        QString argument;   // host, user, folder or file
        QString secret;     // password of a login, dropped once sent
        quint16 port = 0;
        QPointer<QIODevice> device;
    };
    enum class Step { Idle, TcpConnect, Greeting, User, Pass, Cwd, Type, Size, Epsv, Pasv, DataConnect, Transfer };

    int enqueue(Pending pending);
    Q_INVOKABLE void startNext();
    void start();
    Q_INVOKABLE void deliverFinished();
    void succeed();
    void fail(const QString &reason, bool dropConnection = false);
    QString failureText(const QString &reason) const;

    void send(const QByteArray &command, const QByteArray &logged = QByteArray());
    void onControlConnected();
    void onControlReadyRead();
    void onControlLost();
    void onReply(const ftpwire::Reply &reply);
    void onStepReply(const ftpwire::Reply &reply);
    void closeControl();

    void enterPassive();
    void openData(quint16 port);
    void onDataConnected();
    void onDataReadyRead();
    void onDataClosed();
    void onDataError();
    void closeData();
    void pumpUpload();
    void checkTransferDone();
    void onWatchdog();
    void touch();

    QTcpSocket *m_control = nullptr;
    QTcpSocket *m_data = nullptr;
    ftpwire::ReplyReader m_replies;
    ftpwire::LineBuffer m_listLines;
    QTimer m_watchdog;
    int m_timeoutMs = DefaultTimeoutMs;

    QList<Pending> m_queue;
    Pending m_current;
    bool m_running = false;    // m_current holds a command
    bool m_finishing = false;  // its end is being delivered
    bool m_failed = false;
    Step m_step = Step::Idle;
    int m_nextId = 1;
    QString m_error;

    bool m_connected = false;
    bool m_noEpsv = false;
    QHostAddress m_peer;
    int m_awaiting = 0;   // final replies still owed by the server
    int m_discard = 0;    // of those, how many belong to ended commands

    bool m_gotPreliminary = false;
    bool m_gotFinal = false;
    bool m_dataDone = false;
    bool m_uploadClosing = false;
    qint64 m_done = 0;
    qint64 m_total = 0;
};
