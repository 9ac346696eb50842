#include "orlend.h"
#include "definitions.h"
#include "orlendlog.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"

#include <QSettings>

Q_LOGGING_CATEGORY(lcOrlend, "tarn.orlend")

namespace mis_service {

namespace {

QString parameter(const char *key, const ZentVArray &arguments, const QString &defaultValue)
{
    return algo::smath::DefaultValue(QLatin1String(key), arguments, QVariant(defaultValue), true).toString();
}

} // namespace

Orlend::Orlend() = default;

Orlend::~Orlend()
{
    stopService();
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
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
    if (path.isEmpty())
        return QString();
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("Orlend/DefaultPassword")).toString();
}

void Orlend::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!subscriptionAlarms && !subscriptionErrors && !subscriptionMessages) {
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
        subscriptionErrors = new Subscription(QStringLiteral("Errors"));
        subscriptionMessages = new Subscription(QStringLiteral("Messages"));
        tarn::reportMessage(QStringLiteral("Orlend Started"), lcOrlend());
    }
    if (!m_rule.claim(UniqueID, InstanceName)) {
        tarn::reportError(m_rule.refusal(InstanceName), lcOrlend());
        setStartFailed(UniqueID);
        return;
    }

    const QString port = parameter("PORT", Arguments, QStringLiteral("5432"));
    const QString ip = parameter("IP", Arguments, QStringLiteral("127.0.0.1"));
    const QString name = parameter("NAME", Arguments, QStringLiteral("mis"));
    const QString user = parameter("USER", Arguments, QStringLiteral("Drom"));
    const QString password = parameter("PASSWORD", Arguments, defaultPassword());
    const QString config = parameter("CONFIG", Arguments, QString());

    misService = new MisService(ip, port, name, user, password, config, nullptr, serviceClock);
    connect(misService, &MisService::SignalError, this, &Orlend::slotError);
    misService->setupService();
}

void Orlend::unload(int UniqueID)
{
    // A refused second instance leaves the running service alone.
    if (m_rule.isHeld() && !m_rule.holds(UniqueID))
        return;
    stopService();
    m_rule.release(UniqueID);
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    subscriptionAlarms = subscriptionErrors = subscriptionMessages = nullptr;
}

void Orlend::stopService()
{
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
    tarn::reportError(err, lcOrlend());
}

} // namespace mis_service
