#pragma once
// The peer links of a process, in the peer-link thread: the listener that
// admits configured peers only, one connector per "peers" entry that keeps
// its link up with back-off, and one link per peer computer. post() runs in
// any thread that sends.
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
#include <QVector>

#include <vector>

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
    // only when no wake-up is on its way and it is not writing already; it
    // then writes everything queued, in the order queued, and sends each
    // link's bytes off once. A single frame for an idle link (nothing
    // queued, nothing unsent, nothing posted to it for DirectGapUs) goes to
    // the kernel from the calling thread instead, without waking the
    // peer-link thread; a frame the kernel does not take whole is left to
    // the peer-link thread, which sends it on before anything else.
    void post(int linkId, const QByteArray &frame);
    // The same for one frame to several links, its bytes copied once.
    void post(const int *links, int count, const char *frame, int size);

    // A frame posted sooner than this after the last one to its link is
    // queued: frames that come in a burst go off in batches.
    static constexpr int DirectGapUs = 50;

    static constexpr int FirstRetryMs = 250;
    static constexpr int LastRetryMs = 4000;
    // Incoming links at most waiting for their greeting at once; further
    // ones are refused until some are through.
    static constexpr int MaxWaiting = 64;
    // A refusal, or the failure of a link that did not come up, is reported
    // once in this time, then with a count.
    static constexpr int RefusalReportMs = 60000;
    // Another time than RefusalReportMs, for tests; restarts a running
    // period. The texts stay as they are.
    void setRefusalReportInterval(int ms);

signals:
    void linkUp(int id, int descriptor, QString peer);
    void linkDown(int id, QString reason);
    // The frames a link read at once, in the order they came (see
    // PeerLink::received).
    void received(int id, const PeerFrames &frames);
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
    // Reports a refusal the first time, then counts it until the next
    // report; refusals with the same key are the same (key: the text).
    void refuse(const QString &text, const QString &key = QString());
    void reportRefusals();
    // A link that ends before it came up fails the same way on every
    // attempt: its text is a refusal, keyed by the computer (an incoming
    // link's port is another on every call).
    void failed(PeerLink *link, const QString &text);
    static bool admitted(const QList<Entry> &entries, const QHostAddress &address);
    // Frames queued by post(): their bytes one after another in blocks of a
    // fixed size that are used again (a burst grows no buffer by copying),
    // and for each frame (once per link it goes to) where its bytes are.
    using Block = std::vector<char>;
    struct Outbox
    {
        struct Frame
        {
            int link;
            int block;
            int offset;
            int size;
        };
        std::vector<Block> blocks;
        std::vector<Frame> frames;
    };
    static constexpr int BlockSize = 64 * 1024;
    // Blocks kept for use again; a burst's further blocks go back to the heap.
    static constexpr int SpareBlocks = 64;
    // Writes what post() queued.
    void drain();
    void writeBatch(const Outbox &batch);
    static constexpr int MaxDrainRounds = 8;
    // The peer-link thread opens and closes a link's gate (PeerLink::Gate).
    void gate(PeerLink *link, bool open, PeerLink::GateClosed *closed);
    // A link whose gate was open, as writers see it.
    struct Direct
    {
        int descriptor = -1; // the link's socket, duplicated
        bool open = false;
        qint64 postedNs = 0; // the last frame posted to the link
        qint64 sentNs = -1;  // the last frame the kernel took from a writer
        QByteArray rest;     // the part of a frame the kernel did not take
    };

    PeerLink::Settings m_settings;
    QTcpServer *m_server = nullptr;
    QList<Entry> m_entries;
    QList<Connector *> m_connectors;
    QMap<int, PeerLink *> m_links; // every open link by id
    QSet<int> m_reported;          // links reported up
    struct Refusal
    {
        QString text; // as first reported
        int more = 0; // refusals since its report
    };
    QHash<QString, Refusal> m_refusals; // by key
    QTimer *m_refusalTimer = nullptr;
    QMutex m_outboxMutex; // guards the five fields below
    Outbox m_outbox;
    bool m_drainQueued = false; // a drain is posted or running
    std::vector<Block> m_spare;
    QHash<int, Direct> m_direct; // by link id, from its gate's first opening
    QVector<int> m_rests;        // links with a rest to send
    Outbox m_batch; // peer-link thread: the batch being written

};
