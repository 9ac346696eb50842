#include "pandrel.h"
#include "clientinstance.h"
#include "pandrelspur.h"
#include "peeraccess.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"

Pandrel::Pandrel(QObject *parent) : PluginClass(parent) {}

Pandrel::~Pandrel()
{
    const QList<PandrelSpur *> open = spurs.values();
    spurs.clear();
    qDeleteAll(open);
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
}

void Pandrel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // Held; only a start that fails writes into "Errors" (failStart).
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"), nullptr);
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"), nullptr);
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"), nullptr);

    const QString prefix = algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments,
                                                     InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName,
                                                     true)
                               .toString();
    const QString label =
        InstanceName.isEmpty() ? QStringLiteral("Pandrel") : QStringLiteral("Pandrel %1").arg(InstanceName);
    // A setting that cannot work stops the instance here, told in "Errors":
    // it never serves on another port or address than the one configured.
    quint16 port = 0;
    const QString portText =
        algo::smath::DefaultValue(QStringLiteral("PORT"), Arguments, QString::number(DefaultPort), true).toString();
    if (!readPort(portText, &port)) {
        failStart(UniqueID, label,
                  QStringLiteral("PORT \"%1\" is not a port number from 0 to 65535").arg(portText.trimmed()));
        return;
    }
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    auto *spur = new PandrelSpur(port, prefix, this, this, access, label);
    if (!spur->isListening()) {
        const QString why = spur->errorString();
        delete spur;
        failStart(UniqueID, label, why);
        return;
    }
    spurs.insert(UniqueID, spur);
}

bool Pandrel::readPort(const QString &text, quint16 *port)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return false;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const uint number = digits.toUInt(&ok, 10);
    if (!ok || number > 65535)
        return false;
    *port = quint16(number);
    return true;
}

void Pandrel::failStart(int UniqueID, const QString &label, const QString &why)
{
    tarn::reportError(QStringLiteral("%1: %2; the instance is not started").arg(label, why), lcPandrel());
    setStartFailed(UniqueID);
}

void Pandrel::unload(int UniqueID)
{
    delete spurs.take(UniqueID);
}

const QString Pandrel::RequestLocalPluginDesc()
{
    return tr("Pandrel Plugin");
}

void Pandrel::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}
