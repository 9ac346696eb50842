/*
 * Ties the life of one MisService to the load and unload of a plugin instance. load claims the
 * single-instance rule, turns the parameter lines into connection settings and starts the service,
 * whose errors come back through slotError. unload and the destructor both end it through
 * stopService.
 */
#include "orlend.h"
#include "definitions.h"
#include "orlendlog.h"
#include "parameterlines.h"

#include <QSettings>

Q_LOGGING_CATEGORY(lcOrlend, "tarn.orlend")

namespace mis_service {

Orlend::Orlend() : m_status(QStringLiteral("Orlend"), lcOrlend()) {}

Orlend::~Orlend()
{
    // Members still exist in the destructor's body, so an error signalled during the stop can
    // still reach m_status.
    stopService();
}

void Orlend::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(UniqueID)
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    Q_UNUSED(Arguments)
}

const QString Orlend::RequestLocalPluginDesc()
{
    return tr("General Orlend");
}

QString Orlend::defaultPassword()
{
    const QString path = Definitions::GetApplicationPath(Definitions::GetApplicationName());
    // An empty path leaves no settings file to read, so the password stays empty.
    if (path.isEmpty())
        return QString();
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("Orlend/DefaultPassword")).toString();
}

void Orlend::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_toldStarted) {
        m_toldStarted = true;
        m_status.message(QStringLiteral("Orlend Started"));
    }
    // The claim comes before the service is made, so a refused instance leaves misService
    // untouched.
    if (!m_rule.claim(UniqueID, InstanceName)) {
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }

    const tarn::ParameterLines lines(Arguments);
    // A key read below must also stand in this list, or its line is reported as unknown.
    static const QStringList keys{QStringLiteral("PORT"), QStringLiteral("IP"),       QStringLiteral("NAME"),
                                  QStringLiteral("USER"), QStringLiteral("PASSWORD"), QStringLiteral("CONFIG")};
    m_status.unknownSettings(InstanceName, lines.unknownLines(keys));
    const QString port = lines.text(QStringLiteral("PORT"), QStringLiteral("5432"));
    const QString ip = lines.text(QStringLiteral("IP"), QStringLiteral("127.0.0.1"));
    const QString name = lines.text(QStringLiteral("NAME"), QStringLiteral("mis"));
    const QString user = lines.text(QStringLiteral("USER"), QStringLiteral("Drom"));
    const QString password = lines.text(QStringLiteral("PASSWORD"), defaultPassword());
    const QString config = lines.text(QStringLiteral("CONFIG"));

    misService = new MisService(ip, port, name, user, password, config, nullptr, serviceClock);
    // Connected before setupService, because a failed setup reports through this signal during the
    // call.
    connect(misService, &MisService::SignalError, this, &Orlend::slotError);
    misService->setupService();
}

void Orlend::unload(int UniqueID)
{
    // A refused second instance leaves the running service alone.
    if (m_rule.isHeld() && !m_rule.holds(UniqueID))
        return;
    // The service ends before the claim is released, so a new claim cannot meet the old one still
    // running.
    stopService();
    m_rule.release(UniqueID);
    // The next load tells its start again.
    m_toldStarted = false;
}

void Orlend::stopService()
{
    // The null pointer makes a repeated call harmless, as when the destructor follows an unload.
    if (!misService)
        return;
    // The stop write runs now: a host that shuts down unloads its instances
    // and does not come back to its event loop.
    misService->stopService();
    delete misService;
    misService = nullptr;
}

void Orlend::slotError(QString err)
{
    m_status.error(err);
}

} // namespace mis_service
