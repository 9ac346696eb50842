#pragma once
// The bus side of the peer links, in the registry's (main) thread: which
// names this process announces and serves, which peer it takes each remote
// name from, relay requests, and the writing of received values into the
// local publications. Changes of served or mirrored names are forwarded from
// the writer's thread straight to the peer-link thread.
#include "peerwire.h"
#include "platform_global.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QVector>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class Publication;
class PeerLinkManager;
class PublicationRegistration;

class PLATFORM_EXPORT PeerHub : public QObject
{
    Q_OBJECT
public:
    // The hub of the process, created in the registry's thread on first use.
    static PeerHub *instance();

    quint64 node() const { return m_node; }
    // The link manager of the peer-link thread, or null while it is gone.
    void setManager(PeerLinkManager *manager);
    // Where frames go instead of the peer-link thread: called with the link
    // and the whole frame, in the thread that sends (a test of the routing
    // on its own inputs). An empty sink restores the link manager.
    using FrameSink = std::function<void(int link, const QByteArray &frame)>;
    void setFrameSink(FrameSink sink);
    // The links that are up, as the hub knows them (registry's thread).
    int linkCount() const { return m_links.size(); }
    // The names the hub keeps anything for: announced, served, taken or
    // asked for, relayed, named by a peer or by a closed second link
    // (registry's thread).
    int nameCount() const;

    // Names one peer may announce, and names it may ask for; further ones
    // are ignored.
    static constexpr int MaxNamesPerLink = 65536;

    // The tag of the content a subscriber receives when it (re)subscribes.
    static QVariant snapshotTag();

    // The peer-link thread hands over what its links report (links up and
    // down, received messages, status texts), in order. The registry's
    // thread is woken once for everything that arrives before it gets to
    // it, and handles all of it in one go.
    void handOverUp(int id, int descriptor, const QString &peer);
    void handOverDown(int id, const QString &reason);
    void handOver(int id, const PeerFrames &frames);
    void handOverReport(bool error, const QString &text);

public slots:
    void linkUp(int id, int descriptor, QString peer);
    void linkDown(int id, QString reason);
    void received(int id, PeerMessage message);
    void report(bool error, QString text);

private:
    struct Link
    {
        int id = 0;
        int descriptor = -1;
        QString peer;
        QHash<QString, bool> announced; // names the peer serves -> its owner flag
        QSet<QString> wants;            // names the peer asked us for
        QSet<QString> served;           // names we serve to the peer
        QSet<QString> subscribed;       // names we asked the peer for
        bool tooMany = false;           // reported that it exceeded MaxNamesPerLink
    };
    // Whether a link may add one more name to a set of count names.
    bool roomFor(Link &link, int count, bool known);
    // Whether this computer serves the name to the peer of a link.
    bool servedTo(int link, const QString &name) const;
    // The names of a link closed as the second link to a computer that
    // stays linked: they stay told as possible until the remaining link has
    // announced them again, at most DuplicateGraceMs, so that the change of
    // links is not told as a loss and a return.
    struct Lingering
    {
        quint64 token = 0;
        QSet<QString> names;
    };
    static constexpr int DuplicateGraceMs = 2000;
    void linger(const Link &link);
    void endLingering(int descriptor);
    void endAllLingering();
    // A name announced by another link: lingering links no longer stand for
    // it. A name the computer withdrew meanwhile is not announced again and
    // goes when the grace ends.
    void lingeringAnnounced(int descriptor, const QString &name);
    // Whether a closed second link's names still stand for this one.
    bool lingers(const QString &name) const;
    // A change this computer sent to its server that the server has not
    // yet said it applied: written again over content the server sends
    // before it, so the server's older content does not undo it.
    struct Pending
    {
        quint64 change = 0;
        bool reset = false;
        quint16 index = 0;
        ZentVArray values;
        QVariant tag;
    };
    // At most this many changes wait for the server's word; older ones are
    // forgotten first.
    static constexpr int MaxPending = 4096;
    struct Route
    {
        QString name;
        QByteArray nameBytes; // as frames carry it
        int upstream = -1;
        QVector<int> downstream;
        QVector<Pending> pending;
    };
    // Writes into a name a peer serves, made before this computer takes the
    // name from that peer: the span written, sent to the server once the
    // name is taken.
    struct Early
    {
        bool reset = false;
        int start = 0;
        int end = 0;
        QVariant tag;
    };
    // Widens what waits to also cover a write of count values at index (or
    // a reset of the whole content).
    static void widen(Early &early, bool reset, int index, int count, const QVariant &tag);

    struct Arrival
    {
        enum Kind : quint8 { Up, Down, Message, Report, ReportError };
        Kind kind = Message;
        int id = 0;
        int descriptor = -1;
        QString text;
        // A frame: its body in bytes shared with the link's read.
        std::shared_ptr<const std::vector<char>> bytes;
        int at = 0;
        int size = 0;
    };
    void handOver(Arrival &&arrival);
    // Registry's thread: handles everything handed over so far.
    void takeArrivals();
    // Decodes a frame and handles it.
    void handleFrame(const Arrival &arrival);
    void handle(int id, const PeerMessage &message);

    PeerHub();
    void observe(Publication *publication);
    void reconcile(const QString &name);
    // Every name of this process and of the links; with ended, also the
    // names of a link that ended, so that what the hub kept for them goes
    // with the link.
    void reconcileAll(const Link *ended = nullptr);
    bool isLocal(const QString &name) const;
    bool announcedHere(const QString &name) const;
    bool servesHere(const QString &name) const;
    bool wantsHere(const QString &name) const;
    int chooseUpstream(const QString &name) const;
    void apply(int link, const PeerMessage &message);
    void sendEarly(Publication *publication, int upstream);
    void replayPending(Publication *publication, int link);
    void sendTo(int link, const QByteArray &frame);
    void sendTo(const int *links, int count, const char *frame, int size);
    void sendAll(const QByteArray &frame);
    // Writer's thread.
    void forward(Publication *publication, quint16 index, quint16 count, const QVariant &src, bool reset);

    PublicationRegistration *m_registry;
    const quint64 m_node;
    QMap<int, Link> m_links;
    QHash<QString, bool> m_announcedSent; // name -> owner flag announced
    QHash<QString, int> m_upstream;
    QSet<QString> m_relays;
    QHash<int, Lingering> m_lingering; // by descriptor
    quint64 m_lingerToken = 0;
    QSet<Publication *> m_observed;
    QSet<Publication *> m_forwarding;

    mutable QMutex m_routeMutex; // guards the two fields below
    QHash<Publication *, Route> m_routes;
    QHash<Publication *, Early> m_early;
    QSet<QString> m_peerNames; // names a peer serves and this computer does not
    PeerLinkManager *m_manager = nullptr;
    FrameSink m_sink;

    QMutex m_inboxMutex; // guards the two fields below
    std::vector<Arrival> m_inbox;
    bool m_takeQueued = false; // a take is posted
    // Registry's thread only: taken from the inbox, handled up to m_next.
    std::vector<Arrival> m_taken;
    size_t m_next = 0;
    // Frames are decoded into a message kept for each depth of handling (a
    // handler that runs an event loop of its own handles the next frames
    // one deeper), names and tags that repeat shared.
    std::vector<std::unique_ptr<PeerMessage>> m_decoded;
    int m_depth = 0;
    PeerWire::Recent m_recent;
};
