/*
 * Holds what the windows of a process have in common: one trend store and one host runtime for the
 * peer links, both made on first request. Later windows get the existing store whatever their own
 * settings say, while their peer lists are still handed to the host. After shutDown() both
 * requests return null.
 */
#include "browserruntime.h"

#include "hostruntime.h"
#include "publicationregistration.h"
#include "sqlinterfaces.h"
#include "windowsettings.h"

#include <QMessageBox>

std::shared_ptr<BrowserRuntime> BrowserRuntime::shared()
{
    // Weak, so this static does not keep the runtime alive.
    static std::weak_ptr<BrowserRuntime> current;
    std::shared_ptr<BrowserRuntime> runtime = current.lock();
    if (!runtime) {
        runtime = std::make_shared<BrowserRuntime>();
        current = runtime;
    }
    return runtime;
}

BrowserRuntime::BrowserRuntime(QObject *parent) : QObject(parent)
{
    // The registry lives in this (the GUI) thread: made here before any
    // store or peer thread asks for it.
    GetCloudInstance();
}

BrowserRuntime::~BrowserRuntime()
{
    shutDown();
}

SQLBase *BrowserRuntime::openStore(const WindowSettings &settings, QWidget *warnParent)
{
    if (m_store || m_shutDown)
        return m_store;
    try {
        SQLBase *store;
        if (settings.databaseType.contains(QLatin1String("MYSQL")))
            store = new MySqlInterface(settings.databaseIP, settings.databasePort, settings.databaseName,
                                       settings.databaseUser, settings.databasePasswd);
        else
            store = new PostgresInterface(settings.databaseIP, settings.databasePort, settings.databaseName,
                                          settings.databaseUser, settings.databasePasswd);
        // Kept before it is opened: if OpenDatabase throws, the store remains for a later attempt,
        // whereas a throwing constructor leaves null.
        m_store = store;
        m_storeMessage = store->OpenDatabase();
    } catch (const QString &text) {
        QMessageBox::warning(warnParent, tr("Warning"), text, QMessageBox::Ok);
    }
    return m_store;
}

TalkThread *BrowserRuntime::startPeerLinks(const QStringList &peers, const QStringList &qpeers)
{
    if (m_shutDown)
        return nullptr;
    if (!m_host)
        m_host = new HostRuntime(this);
    return m_host->startPeerLinks(peers, qpeers);
}

void BrowserRuntime::shutDown()
{
    if (m_shutDown)
        return;
    // Set first, so that nothing is made anew during the teardown.
    m_shutDown = true;
    if (m_host) {
        m_host->shutDown();
        delete m_host;
        m_host = nullptr;
    }
    delete m_store;
    m_store = nullptr;
}
