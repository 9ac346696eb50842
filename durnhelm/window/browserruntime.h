#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class HostRuntime;
class QWidget;
class SQLBase;
class TalkThread;
struct WindowSettings;

// What the browser windows of one process share: the registry and the
// peer-link thread (through the host runtime), and the trend store. One store
// for all windows, because a registered store would delete the one another
// window uses. main() makes the runtime before its windows and keeps it until
// the event loop has ended; a window made without one (the window tests)
// shares the process's runtime, which then ends with the last such window.
// GUI thread only.
class BrowserRuntime : public QObject
{
    Q_OBJECT
public:
    // The process's runtime: the living one, or a new one.
    static std::shared_ptr<BrowserRuntime> shared();

    explicit BrowserRuntime(QObject *parent = nullptr);
    // Ends the peer links, then the store (shutDown()).
    ~BrowserRuntime() override;

    // The number of the next window, from 0 (it names the window's web
    // profile).
    int addWindow() { return m_windows++; }

    // The trend store, made and opened with the window's settings when there
    // is none yet (PostgreSQL, or MySQL when the type says "MYSQL"). A text
    // thrown while it is made or opened is shown in a "Warning" box over
    // warnParent; the window goes on without a store.
    SQLBase *openStore(const WindowSettings &settings, QWidget *warnParent);
    SQLBase *store() const { return m_store; }
    // The text of the store's first open ("Database Open" or the error).
    QString storeMessage() const { return m_storeMessage; }

    // The peer-link thread, running, with the lists mounted (again, for a
    // second window).
    TalkThread *startPeerLinks(const QStringList &peers, const QStringList &qpeers);

    // The peer links end (unmounted, the thread stopped and joined), then the
    // store. A second call does nothing.
    void shutDown();

private:
    HostRuntime *m_host = nullptr;
    SQLBase *m_store = nullptr;
    QString m_storeMessage;
    int m_windows = 0;
    bool m_shutDown = false;
};
