#pragma once
#include "platform_global.h"
#include "qnxframereader.h"
#include "zentvarray.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

class QTcpSocket;
class Subscription;

namespace QXX {

class QnxSprur;

// A client of one legacy QNX equipment server (the QNX bridge protocol).
//
// It connects, keeps the link alive with heartbeats and treats a server that
// stays silent too long as lost, reconnecting with a growing delay. Names the
// server announces become possible names of the registry; as soon as this
// process holds a publication of such a name, the client subscribes to it on
// the server and writes every update it receives into the publication with
// the tag "qnx". Local changes with any other tag go back to the server; the
// server's echo of them carries "qnx" and so is not sent again.
//
// The client lives in the thread that creates it, which must run an event
// loop; it may be destroyed only there.
class PLATFORM_EXPORT QnxClient : public QObject
{
    Q_OBJECT
public:
    // The timing of a link, in milliseconds.
    struct Timing
    {
        int heartBeat = 2000;   // interval of the client's own 'Z'
        int silence = 5000;     // a server silent this long (or a connect this slow) is lost
        int firstRetry = 1000;  // delay before the first reconnect
        int maxRetry = 30000;   // the delay doubles up to this
    };

    QnxClient(QnxSprur &hub, int UniqueID, QString host, QString port, QObject *parent = nullptr);
    ~QnxClient() override;

    // The tag of the values this client writes into local publications.
    static QString tag();

    int uniqueId() const { return m_uniqueId; }
    QString host() const { return m_host; }
    // The port, 0 when the configured text is not a port number (the client
    // then never connects).
    quint16 port() const { return m_port; }
    QnxSprur &hub() { return m_hub; }
    // True from the server's greeting until the link is lost.
    bool isUp() const { return m_up; }
    // The names the server of the current link has announced.
    QStringList announcedNames() const;

    void setTiming(const Timing &timing);

    // Whether the client writes its own texts of the link's state ("QNX link
    // ... lost", "QNX link ... up"), as it does unless told otherwise. An
    // owner that tells outages itself (tarn::LinkOutage of the plugin kit,
    // from SignalLinkFailed and SignalLinkChanged) turns them off: the client
    // then writes only debug lines, and "QNX link ... up" only for a first
    // greeting that no failure came before.
    void setOwnTexts(bool own) { m_ownTexts = own; }
    Timing timing() const { return m_timing; }

signals:
    // The link came up (greeting received) or was lost.
    void SignalLinkChanged(bool up);
    // The link failed or an attempt to make it failed, with the reason.
    void SignalLinkFailed(const QString &reason);

private:
    class RemoteName;
    struct Remote
    {
        enum State { Asked, Created, Valid };
        qint32 id = 0;
        State state = Asked;
        RemoteName *subscription = nullptr;
    };

    void connectNow();
    void onConnected();
    void onReadyRead();
    void onSilence();
    void dropLink(const QString &reason);
    void handle(const QByteArray &payload);
    void handleAnnouncement(const QByteArray &payload);
    void handleCreated(const QByteArray &payload);
    void handleValidity(const QByteArray &payload);
    void handleUpdate(const QByteArray &payload);
    void maybeSubscribe(const QString &name);
    void localChange(const QString &name, int index, int count, const QVariant &src);
    void send(const QByteArray &payload);
    void clearLink();

    QnxSprur &m_hub;
    const int m_uniqueId;
    const QString m_host;
    quint16 m_port = 0;
    Timing m_timing;

    QTcpSocket *m_socket;
    QnxFrameReader m_reader;
    QTimer m_silenceTimer;
    QTimer m_heartBeatTimer;
    QTimer m_retryTimer;
    bool m_ownTexts = true;
    bool m_failedBefore = false; // a link or attempt of this client failed
    int m_retryDelay;
    bool m_up = false;
    bool m_dropping = false;

    QSet<QString> m_announced;
    QHash<QString, Remote> m_remote; // by name
    QHash<qint32, QString> m_names;  // subscriber id -> name
    qint32 m_nextId = 1;
};

} // namespace QXX
