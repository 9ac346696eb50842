#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class KeyListDialog;
class QMainWindow;
class SQLBase;
class platformconnection;
struct WindowSettings;

// The administrator's tools of a window, each behind the administrator lock:
// the peer lists (platform and QNX), restarting the peers, the trend store's
// connection, pMarvek and the key list.
class AdminTools : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> unlock;                          // the lock grants access (may ask)
        std::function<void()> mountPeers;                      // mounts the window's peer lists again
        std::function<void(const QString &)> message;          // a text for "Messages"
        std::function<void(const QString &)> error;            // a text for "Errors"
    };

    AdminTools(QMainWindow *window, WindowSettings *settings, SQLBase *store, platformconnection *bridge,
               Hooks hooks);

    // Lets go of the bridge (it is about to go) and closes the key list.
    void release();

public slots:
    void configurePeer();
    void configureQPeer();
    void restartPeers();
    void configureSql();
    void pmarvek();
    void viewListOfKeys();

private:
    QMainWindow *m_window;
    WindowSettings *m_settings;
    SQLBase *m_store;
    platformconnection *m_bridge;
    Hooks m_hooks;
    QPointer<KeyListDialog> m_keyDialog;
};
