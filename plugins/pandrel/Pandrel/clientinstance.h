#pragma once
// One client connection of the text-line gateway: reads its commands, keeps
// its subscriptions, answers, and pushes the changes of the names it watches
// (docs/pandrel.md).
//
// Runs: in the thread of its listener (the host's main thread). Changes
// written in other threads reach it queued.
#include "lineframer.h"
#include "readercheck.h"

#include <QAbstractSocket>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QVariant>

// "tarn.pandrel": listening, refused clients, dropped clients.
Q_DECLARE_LOGGING_CATEGORY(lcPandrel)

class PluginClass;
class QTcpSocket;
class Subscription;

class ClientInstance : public QObject
{
    Q_OBJECT
public:
    // socket: the accepted connection, owned by the listener's server.
    ClientInstance(int Id, PluginClass *Plugin, QTcpSocket *Socket, QObject *parent);
    ~ClientInstance() override;

    QTcpSocket *getSocket() const { return Socket; }
    int id() const { return Id; }
    // The names the client holds.
    QStringList subscribedNames() const { return allSubs.keys(); }

signals:
    void SignalGoingDown(int Id);

public slots:
    void SlotReadyRead();
    void SlotDisconnected();
    void SlotError(QAbstractSocket::SocketError error);
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant tag);
    void SlotNewPublication(QString name);
    void SlotLostPublication(QString name);
    void SlotNewDescriptor(QString name, QVariant descriptor);

private:
    void ProcessLine(const QString &line);
    void AddName(const QString &name, bool notify);
    void ConnectNames();
    void SendNames(const QStringList &names, bool up);
    void SendDesc();
    void SendReadData(const QString &name);
    void send(const QString &line);

    QTcpSocket *Socket;
    PluginClass *Plugin; // kept, not used
    int Id;
    pandrel::LineFramer framer; // OnGoingLine and expectingMore
    QHash<QString, Subscription *> allSubs;
    QHash<QString, bool> SystemNames;
    bool namesConnected = false;
    bool closing = false; // the connection is being dropped: no more output
    // Drops a client that does not read (by what waits from before a line,
    // never by the size of the line).
    tarn::ReaderCheck readerCheck;
};
