#include "demoplugin.h"
#include "globalsubscription.h"
#include "smath.h"

#include <QTimer>
#include <QtDebug>

namespace {
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}
} // namespace

DemoPlugin::DemoPlugin() : PluginClass(nullptr) {}

DemoPlugin::~DemoPlugin()
{
    for (const Instance &instance : qAsConst(m_instances)) {
        delete instance.timer;
        delete instance.value;
    }
}

const QString DemoPlugin::RequestLocalPluginDesc()
{
    return tr("Publishes a value that counts up slowly");
}

void DemoPlugin::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (m_instances.contains(UniqueID))
        return;
    bool ok = false;
    int period = algo::smath::DefaultValue(QStringLiteral("PERIOD"), Arguments, 1000, true).toInt(&ok);
    if (!ok || period < 10)
        period = 1000;
    const QString name = InstanceName.isEmpty() ? QStringLiteral("Value") : InstanceName + QStringLiteral(".Value");

    Instance instance;
    instance.value = new GlobalSubscription(name, 0, nullptr, false);
    instance.value->Update(QVariant(0), 0, localTag());
    instance.timer = new QTimer();
    instance.timer->setInterval(period);
    connect(instance.timer, &QTimer::timeout, this, [this, UniqueID] { step(UniqueID); });
    m_instances.insert(UniqueID, instance);
    instance.timer->start();

    Subscription messages(QStringLiteral("Messages"));
    messages.Update(QVariant(QStringLiteral("DemoPlugin Started")), 0, localTag());
    qInfo().noquote() << QStringLiteral("DemoPlugin Started: %1 every %2 ms").arg(name).arg(period);
}

void DemoPlugin::step(int UniqueID)
{
    auto it = m_instances.find(UniqueID);
    if (it == m_instances.end())
        return;
    it->count += 1;
    it->value->Update(QVariant(it->count), 0, localTag());
    qInfo().noquote() << QStringLiteral("%1 = %2").arg(it->value->text()).arg(it->count);
}

void DemoPlugin::unload(int UniqueID)
{
    const Instance instance = m_instances.take(UniqueID);
    delete instance.timer;
    delete instance.value;
}
