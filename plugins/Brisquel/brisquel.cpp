#include "brisquel.h"
#include "brisquellog.h"
#include "colordevice.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"

#include <QRegularExpression>
#include <QStringList>

Q_LOGGING_CATEGORY(lcBrisquel, "tarn.brisquel")

Brisquel::Brisquel() = default;

Brisquel::~Brisquel()
{
    unload(id);
    ReleasePlugin(id);
}

const QString Brisquel::RequestLocalPluginDesc()
{
    return tr("Brisquel Connects to QNX Drom Scanning Equipment");
}

void Brisquel::ReleasePlugin()
{
}

void Brisquel::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
    delete subscriptionAlarms;
    delete subscriptionErrors;
    delete subscriptionMessages;
    subscriptionAlarms = subscriptionErrors = subscriptionMessages = nullptr;
}

void Brisquel::Alarm(QString txt)
{
    tarn::reportAlarm(txt, lcBrisquel());
}

void Brisquel::Error(QString txt)
{
    tarn::reportError(txt, lcBrisquel());
}

void Brisquel::Message(QString txt)
{
    tarn::reportMessage(txt, lcBrisquel());
}

void Brisquel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"));
    // Written twice: listeners of "Messages" have always seen two starts.
    Message(QStringLiteral("Brisquel Started"));
    Message(QStringLiteral("Brisquel Started"));

    const QString prefixDefault = (InstanceName.isEmpty() || InstanceName.toUpper() == QLatin1String("NULL"))
                                      ? QStringLiteral("brisquel")
                                      : InstanceName;
    const QString prefix =
        algo::smath::DefaultValue(QStringLiteral("brisquel"), Arguments, prefixDefault, true).toString();

    if (colorDevice || Arguments.isEmpty())
        return;
    static const QRegularExpression separators(QStringLiteral("[;,:]"));
    QStringList parts = Arguments.at(0).toString().split(separators);
    if (parts.size() != 3)
        return;
    for (QString &part : parts)
        part = part.trimmed();
    const int localPort = int(parts.at(2).toUInt());
    const int remotePort = int(parts.at(1).toUInt());
    colorDevice = new ColorDevice(prefix, localPort, parts.at(0), remotePort);
    if (!colorDevice->isUsable())
        Error(QStringLiteral("Brisquel: %1; nothing is sent to the instrument").arg(colorDevice->linkError()));
}

void Brisquel::unload(int UniqueID)
{
    Q_UNUSED(UniqueID)
    delete colorDevice;
    colorDevice = nullptr;
}
