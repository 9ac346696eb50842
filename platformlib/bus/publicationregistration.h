#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>
#include <QSet>
#include <QStringList>

class Publication;
class Retain;
class Subscription;
class QWidget;

// The one registry of a process: its publications by name, the names that
// can be subscribed here or on peers, ownership modes, retention, relay
// requests, the parent of plugin windows and the map of process classes.
// It lives in the main thread; its signals are delivered there.
class PLATFORM_EXPORT PublicationRegistration : public QObject
{
    Q_OBJECT
public:
    enum LASTCHANCEMODE { Owner = 0, Local = 1, NotEntered = 2 };
    Q_ENUM(LASTCHANCEMODE)

    static constexpr const char *OwnerSuffix = "[Owner]";

    // Process classes.
    template <class T>
    void RegisterProcessClass(QString name, T *object)
    {
        m_classLock.lockForWrite();
        m_classes.insert(name, static_cast<void *>(object));
        m_classLock.unlock();
        emit SignalNewClass(name, true);
    }
    void UnRegisterProcessClass(QString name)
    {
        m_classLock.lockForWrite();
        auto it = m_classes.find(name);
        if (it == m_classes.end()) {
            m_classLock.unlock();
            return;
        }
        m_classes.erase(it);
        m_classLock.unlock();
        emit SignalNewClass(name, false);
    }
    void *FindRegisteredClass(QString name)
    {
        m_classLock.lockForRead();
        void *object = m_classes.value(name, nullptr);
        m_classLock.unlock();
        return object;
    }

    // Names.
    QStringList GetAllPossibleNames();
    QMap<QString, int> GetAllPossibleNamesAndInstances();
    QStringList GetAllPublicationNames();
    QMap<QString, QVariant> GetAllDescriptors();

    // Ownership.
    void ReWriteGlobal(QString name, LASTCHANCEMODE mode);
    LASTCHANCEMODE TestLastChance(QString name);

    // Retention.
    void AddStorage(Retain *store);
    void UseRetainedData(Subscription *subscription, ZentVArray &defaults);
    void UseRetainedData(Subscription *subscription, QVariant defaultValue);
    void UserRemoveRetention(Subscription *subscription);

    // Relay.
    QStringList GetRelayRequests();

    // Windows and connections.
    void SetGuiThread(QWidget *parent);
    QWidget *GuiThread();
    void AllowAutoConnectDaemon(bool allow);
    bool autoConnectDaemon() const;

    // Used inside the core library.
    static QString bareName(const QString &name);
    static bool isOwnerClaim(const QString &name);
    // The publication of a name (bare or with "[Owner]"), created when new.
    Publication *attachPublication(const QString &name);
    // The publication of a name, or null.
    Publication *findPublication(const QString &name);
    // A subscription made the name global (ForceGlobal), or gave that up
    // (its end): the name is global while one such subscription lives.
    void makeGlobal(const QString &name);
    void releaseGlobal(const QString &name);
    // The end of a subscription that was named with "[Owner]".
    void releaseOwnerClaim(const QString &name);
    bool isGlobal(const QString &name);
    QStringList globalNames();
    void descriptionChanged(const QString &name, const QString &text);
    // Names that a link to other equipment offers for subscription. Each
    // source adds and removes its own names; a name is possible while at
    // least one source offers it. The first offer emits
    // SignalNewPossiblePublication, the last withdrawal
    // SignalLostPossiblePublication unless a publication of the name exists.
    void addPossibleName(const QString &name);
    void removePossibleName(const QString &name);
    // Whether a subscription named with "[Owner]" claimed the name here.
    bool isOwnerClaimed(const QString &name);
    // Mode owner or an "[Owner]" claim: this process serves the name for the
    // whole bus. Mode local wins over a claim.
    bool isOwnedHere(const QString &name);
    // A control-language name: everything after the marker "GLOBAL@" (found
    // in any case, anywhere), global; without the marker the whole text, local.
    static QString resolveGlobalMarker(const QString &name, bool *global);

    // Peer side, called by the peer links in this registry's thread.
    void remotePublicationAdded(int peer, const QString &name);
    void remotePublicationRemoved(int peer, const QString &name);
    void remotePeerLost(int peer);
    QStringList remotePublicationNames();
    void setRelayRequest(const QString &name, bool on);

signals:
    void SignalNewPublication(QString name);
    void SignalLostPublication(QString name);
    void SignalNewPossiblePublication(QString name);
    void SignalLostPossiblePublication(QString name);
    void SignalNewRemotePublication(int peer, QString name);
    void SignalLostRemotePublication(int peer, QString name);
    void SignalLostRemoteDescriptor(int peer);
    void SignalDescriptorAdded(QString name, QVariant descriptor);
    void SignalGlobal(QString name, bool owner);
    void SignalRequestRelay(QString name, int on);
    void SignalNewClass(QString name, bool registered);
    // Core library: a name was made global.
    void SignalMadeGlobal(QString name);
    // Core library: the mode, the owner claim or the global state of a name changed.
    void SignalModeChanged(QString name);

private:
    friend PLATFORM_EXPORT PublicationRegistration *InitCloudInstance(QObject *parent);
    friend PLATFORM_EXPORT PublicationRegistration *GetCloudInstance();
    PublicationRegistration();
    ~PublicationRegistration() override;
    // Whether the publication of name here is a source of its own (served
    // or kept here), not only a copy of what peers send. m_mutex held.
    bool ownSourceLocked(const QString &name) const;
    static PublicationRegistration *instance();
    // Emits in the registry's thread: at once when called there, queued otherwise.
    template <class F>
    void inMainThread(F emitter);

    QReadWriteLock m_classLock; // guards m_classes
    QMap<QString, void *> m_classes;

    mutable QMutex m_mutex; // guards everything below
    QHash<QString, Publication *> m_publications;
    QHash<QString, int> m_offeredNames; // name -> number of sources offering it
    QHash<QString, int> m_global;      // name -> subscriptions that made it global
    QHash<QString, LASTCHANCEMODE> m_modes;
    QHash<QString, int> m_ownerClaims; // name -> living "[Owner]" subscriptions
    QStringList m_relayRequests;
    QHash<QString, QSet<int>> m_remote; // name -> peers that announce it
    Retain *m_retention = nullptr;
    QSet<QString> m_retained;
    QPointer<QObject> m_guiParent;
    bool m_autoConnectDaemon = true;
};

// Creates the registry on the first call and returns it on every call.
PLATFORM_EXPORT PublicationRegistration *InitCloudInstance(QObject *parent);
// The registry, created when there is none yet.
PLATFORM_EXPORT PublicationRegistration *GetCloudInstance();
// The names of this process's publications.
PLATFORM_EXPORT QStringList GetAllPublicationNames();
