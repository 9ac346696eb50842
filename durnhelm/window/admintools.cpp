/*
 * Runs the administrator's dialogs and commands of one window. Each tool first asks the unlock
 * hook and does nothing when it is refused; texts for the user go back through the message and
 * error hooks. Accepted changes are written into the settings shared with the window and saved.
 * Configuring peers does not touch the running links, which restartPeers mounts again. release()
 * has to come before the bridge is deleted.
 */
#include "admintools.h"

#include "keylistdialog.h"
#include "mysqlconfdialog.h"
#include "peerconfigdialog.h"
#include "pmarvekdialog.h"
#include "sqlbase.h"
#include "windowsettings.h"

#include <QMainWindow>
#include <QMessageBox>

namespace {
const char *PeerAddressPreset = "192.168.1.";
}

AdminTools::AdminTools(QMainWindow *window, WindowSettings *settings, SQLBase *store, platformconnection *bridge,
                       Hooks hooks)
    : QObject(window), m_window(window), m_settings(settings), m_store(store), m_bridge(bridge),
      m_hooks(std::move(hooks))
{
}

void AdminTools::release()
{
    // The QPointer is null once the dialog is gone, so a key list already destroyed is not deleted
    // twice.
    delete m_keyDialog.data();
    m_bridge = nullptr;
}

void AdminTools::configurePeer()
{
    if (!m_hooks.unlock())
        return;
    QString address = QLatin1String(PeerAddressPreset);
    QString port = QStringLiteral("4892");
    QString netmask = QStringLiteral("255.255.255.205");
    if (PeerConfigDialog::GetInformation(address, port, netmask, m_settings->peers, m_window, false)) {
        m_settings->save();
        m_hooks.message(tr("Peer Setting Changes Please Restart Connections"));
    }
}

void AdminTools::configureQPeer()
{
    if (!m_hooks.unlock())
        return;
    QString address = QLatin1String(PeerAddressPreset);
    QString port = QStringLiteral("5050");
    QString netmask = QStringLiteral("255.255.255.0");
    if (PeerConfigDialog::GetInformation(address, port, netmask, m_settings->qpeers, m_window, true)) {
        m_settings->save();
        m_hooks.message(tr("QNX Setting Changes Please Restart Connections"));
    }
}

void AdminTools::restartPeers()
{
    if (!m_hooks.unlock())
        return;
    m_hooks.mountPeers();
    m_hooks.message(tr("Peers restarted"));
}

void AdminTools::configureSql()
{
    if (!m_hooks.unlock())
        return;
    WindowSettings &s = *m_settings;
    if (!MySqlConfDialog::GetInformation(s.databaseIP, s.databasePort, s.databaseName, s.databaseUser,
                                         s.databasePasswd, s.databaseType, m_window))
        return;
    // Saved before the open is tried, so the new settings stay even when OpenDatabase throws.
    s.save();
    try {
        // The store stays: a changed driver takes effect at the next start.
        if (m_store)
            m_hooks.message(
                m_store->OpenDatabase(s.databaseIP, s.databasePort, s.databaseName, s.databaseUser, s.databasePasswd));
    } catch (const QString &text) {
        QMessageBox::warning(m_window, tr("Warning"), text, QMessageBox::Ok);
        m_hooks.error(tr("Warning %1").arg(text));
    }
}

void AdminTools::pmarvek()
{
    if (!m_hooks.unlock())
        return;
    // Each call makes another dock, which the window owns as its parent.
    auto *dock = new PMarvekDialog(m_window);
    m_window->addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->show();
}

void AdminTools::viewListOfKeys()
{
    if (!m_hooks.unlock() || !m_bridge)
        return;
    // The old key list goes before a new one is made, so a window has at most one.
    delete m_keyDialog.data();
    m_keyDialog = new KeyListDialog(m_bridge, m_window);
    m_keyDialog->show();
}
