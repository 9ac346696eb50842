#include "wendle.h"
#include "processthread.h"
#include "smath.h"
#include "statusreport.h"
#include "subscription.h"
#include "wendlelog.h"

Q_LOGGING_CATEGORY(lcWendle, "tarn.wendle")

Wendle::Wendle() = default;

Wendle::~Wendle()
{
    const QList<int> ids = spurs.keys();
    for (int id : ids)
        unload(id);
}

const QString Wendle::RequestLocalPluginDesc()
{
    return tr("General Tamrick Equipment");
}

void Wendle::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Wendle::Alarm(const QString &text)
{
    tarn::reportAlarm(text, lcWendle());
}

void Wendle::Error(const QString &text)
{
    tarn::reportError(text, lcWendle());
}

void Wendle::Message(const QString &text)
{
    tarn::reportMessage(text, lcWendle());
}

void Wendle::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!subscriptionAlarms)
        subscriptionAlarms = new Subscription(QStringLiteral("Alarms"));
    if (!subscriptionErrors)
        subscriptionErrors = new Subscription(QStringLiteral("Errors"));
    if (!subscriptionMessages)
        subscriptionMessages = new Subscription(QStringLiteral("Messages"));

    if (spurs.contains(UniqueID)) {
        Error(QStringLiteral("Wendle: instance \"%1\" already runs").arg(InstanceName));
        return;
    }

    const QString prefixDefault = InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName;
    const QString prefix = algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments, prefixDefault, true).toString();
    const QString name =
        algo::smath::DefaultValue(QStringLiteral("NAME"), Arguments, QStringLiteral("WENDLE"), true).toString();
    const QVariant countValue = algo::smath::DefaultValue(QStringLiteral("COUNT"), Arguments, DefaultCount, true);
    bool ok = false;
    int count = countValue.toString().trimmed().toInt(&ok);
    if (!ok || count < 0) {
        Error(QStringLiteral("Wendle: COUNT \"%1\" of instance \"%2\" is no number of channels; no channel is made")
                  .arg(countValue.toString(), InstanceName));
        count = 0;
    }

    spurs.insert(UniqueID, new ProcessThread(count, prefix + name, this));
    Message(QStringLiteral("Wendle plugin started"));
}

void Wendle::unload(int UniqueID)
{
    ProcessThread *row = spurs.take(UniqueID);
    if (!row)
        return;
    delete row;
    if (spurs.isEmpty()) {
        delete subscriptionAlarms;
        delete subscriptionErrors;
        delete subscriptionMessages;
        subscriptionAlarms = subscriptionErrors = subscriptionMessages = nullptr;
    }
}
