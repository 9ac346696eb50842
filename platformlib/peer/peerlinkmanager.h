#pragma once
// The peer links of a process, in the peer-link thread: the listener that
// admits configured peers only, one connector per "peers" entry that keeps
// its link up with back-off, and one link per peer computer.
#include "peerlink.h"
#include "platform_global.h"

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class QTcpServer;
class QTimer;

class PLATFORM_EXPORT PeerLinkManager : public QObject
{
    Q_OBJECT
public:
    // One "peers" entry: address ":" port ":" netmask.
    struct Entry
    {
        QString host;
        quint16 port = 0;
        QList<QHostAddress> addresses; // host resolved
        QHostAddress netmask;          // null: the addresses alone are admitted
        bool valid = false;

        static Entry parse(const QString &text);
        // Whether an incoming link from address is admitted by this entry.
        bool admits(const QHostAddress &address) const;
    };

    explicit PeerLinkManager(const PeerLink::Settings &settings, QObject *parent = nullptr);
    ~PeerLinkManager() override;

    // Taken by the links made from now on.
    void setSettings(const PeerLink::Settings &settings) { m_settings = settings; }

    // Replaces every link by those of the entries; listens on port (0: any
    // free port) unless already listening there.
    void mount(const QList<Entry> &entries, const QHostAddress &listenAddress, quint16 listenPort);
    // Drops every link and stops listening.
    void unmount();
    quint16 serverPort() const;
    // Any thread: queues a frame for a link. The peer-link thread is woken
    // only when the queue was empty; it then writes everything queued, in
    // the order queued, and sends each link's bytes off once.
    void post(int linkId, const QByteArray &frame);

    static constexpr int FirstRetryMs = 250;
    static constexpr int LastRetryMs = 4000;
    // Incoming links at most waiting for their greeting at once; further
    // ones are refused until some are through.
    static constexpr int MaxWaiting = 64;
    // A refusal is reported once in this time, then with a count.
    static constexpr int RefusalReportMs = 60000;
    // Another time than RefusalReportMs, for tests; restarts a running
    // period. The texts stay as they are.
    void setRefusalReportInterval(int ms);

signals:
    void linkUp(int id, int descriptor, QString peer);
    void linkDown(int id, QString reason);
    void received(int id, const PeerMessagePtr &message);
    // A text for "Errors" (error true) or "Messages".
    void report(bool error, QString text);

private:
    struct Connector
    {
        Entry entry;
        QTimer *timer = nullptr;
        int backoff = FirstRetryMs;
        QPointer<PeerLink> link;
        quint64 node = 0; // the computer last met through this entry
    };

    void onIncoming();
    void dial(Connector *connector);
    void adopt(PeerLink *link);
    void onUp(PeerLink *link);
    void onDown(PeerLink *link, const QString &reason);
    bool coveredElsewhere(quint64 node, const PeerLink *except) const;
    int waiting() const;
    // Reports a refusal the first time, then counts it until the next report.
    void refuse(const QString &text);
    void reportRefusals();
    static bool admitted(const QList<Entry> &entries, const QHostAddress &address);
    // Writes what post() queued.
    void drain();
    void writeBatch(const QVector<QPair<int, QByteArray>> &frames);
    static constexpr int MaxDrainRounds = 8;

    PeerLink::Settings m_settings;
    QTcpServer *m_server = nullptr;
    QList<Entry> m_entries;
    QList<Connector *> m_connectors;
    QMap<int, PeerLink *> m_links; // every open link by id
    QSet<int> m_reported;          // links reported up
    QHash<QString, int> m_refusals; // refusal text -> refusals since its report
    QTimer *m_refusalTimer = nullptr;
    QMutex m_outboxMutex; // guards the two fields below
    QVector<QPair<int, QByteArray>> m_outbox;
    bool m_drainQueued = false; // a drain is posted or running

};
