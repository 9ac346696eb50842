/*
 * Keeps a small simulation running for each loaded instance, found by its UniqueID. load() creates
 * the subscriptions, an optional recorder and a timer; on each timeout step() counts up and moves
 * base towards target, and publish() sends the values that follow from them. A set point written
 * by someone else arrives in setPointWritten() and becomes the new target, which the next step
 * heads for. The writing flag marks the plugin's own writes to the set point, so that they are not
 * taken for such a request.
 */
#include "demoplugin.h"
#include "demorecorder.h"
#include "globalsubscription.h"
#include "parameterlines.h"

#include <QTimer>
#include <QtDebug>

#include <climits>
#include <cmath>

Q_LOGGING_CATEGORY(lcDemo, "tarn.plugin.demo")
// One line per step of the counter: off unless a rule turns it on
// (QT_LOGGING_RULES="tarn.plugin.demo.values.debug=true").
Q_LOGGING_CATEGORY(lcDemoValues, "tarn.plugin.demo.values", QtInfoMsg)

namespace {
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}

// The largest move of the level in one period.
constexpr double kRate = 1.0;
// The level counts as at its set point this close to it.
constexpr double kAtSetPoint = 0.5;
} // namespace

DemoPlugin::DemoPlugin() : PluginClass(nullptr), m_status(QStringLiteral("DemoPlugin"), lcDemo()) {}

DemoPlugin::~DemoPlugin()
{
    for (Instance &instance : m_instances)
        release(instance);
}

const QString DemoPlugin::RequestLocalPluginDesc()
{
    return tr("Publishes a counter, a level that follows its set point and a profile, all changing slowly");
}

// A UniqueID that is already loaded keeps its objects and settings; the second call changes
// nothing.
void DemoPlugin::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (m_instances.contains(UniqueID))
        return;
    const tarn::ParameterLines lines(Arguments);
    m_status.unknownSettings(InstanceName,
                             lines.unknownLines(QStringList{QStringLiteral("PERIOD")} + DemoRecorder::settingKeys()));
    // A PERIOD that is no number of at least 10 ms leaves 1000.
    const tarn::NumberSetting periodSetting = lines.number(QStringLiteral("PERIOD"), 1000, 10, INT_MAX);
    const int period = periodSetting.valid ? int(periodSetting.value) : 1000;
    // An instance "Win" publishes "Win.Value", and one without a name plain "Value".
    const QString prefix = InstanceName.isEmpty() ? QString() : InstanceName + QLatin1Char('.');
    const QString name = prefix + QStringLiteral("Value");

    Instance &instance = m_instances[UniqueID];
    instance.value = new GlobalSubscription(name, 0, nullptr, false);
    instance.setPoint = new GlobalSubscription(prefix + QStringLiteral("SetPoint"), instance.target, nullptr, false);
    instance.level = new GlobalSubscription(prefix + QStringLiteral("Level"), instance.base, nullptr, false);
    instance.atSetPoint = new GlobalSubscription(prefix + QStringLiteral("AtSetPoint"), 0, nullptr, false);
    instance.profile = new GlobalSubscription(prefix + QStringLiteral("Profile"), 0.0, nullptr, false);

    // Recording starts before the first values, so that they are recorded too.
    instance.recorder = std::make_shared<DemoRecorder>();
    const QString recording = instance.recorder->start(
        Arguments, {instance.level->text(), instance.setPoint->text(), instance.profile->text()});
    // Recording asked for and not (all) made is a fault of its settings.
    if (instance.recorder->fellShort())
        m_status.error(
            m_status.aboutInstance(InstanceName, recording.mid(recording.indexOf(QLatin1String(": ")) + 2)));
    // Without a running recording the recorder is dropped at once; its report has already been
    // copied into the text used below.
    if (!instance.recorder->isRecording())
        instance.recorder.reset();

    instance.value->Update(QVariant(0), 0, localTag());
    instance.writing = true;
    instance.setPoint->Update(QVariant(instance.target), 0, localTag());
    instance.writing = false;
    publish(instance);
    // Connected after the plugin's own first values are out. The lambda keeps the UniqueID and not
    // the instance, so the slot looks it up anew and does nothing once the instance is gone.
    connect(instance.setPoint, &Subscription::SignalEventOccured, this,
            [this, UniqueID](qint16, qint16, QVariant tag) { setPointWritten(UniqueID, tag); });

    // The timer has no parent; release() deletes it.
    instance.timer = new QTimer();
    instance.timer->setInterval(period);
    connect(instance.timer, &QTimer::timeout, this, [this, UniqueID] { step(UniqueID); });
    instance.timer->start();

    // "DemoPlugin Started" is the last word of a start in "Messages".
    m_status.message(recording);
    qCInfo(lcDemo).noquote() << QStringLiteral("DemoPlugin Started: %1 every %2 ms").arg(name).arg(period);
    m_status.message(QStringLiteral("DemoPlugin Started"));
}

// A finite number becomes the new target. Anything else, such as a text, NaN or an infinity, is
// answered by writing the old target back, so the published set point and the target stay equal.
void DemoPlugin::setPointWritten(int UniqueID, const QVariant &tag)
{
    auto it = m_instances.find(UniqueID);
    if (it == m_instances.end() || it->writing)
        return;
    bool ok = false;
    const double wanted = it->setPoint->getSnglValue(0).toDouble(&ok);
    if (ok && std::isfinite(wanted)) {
        it->target = wanted;
        qCInfo(lcDemo).noquote() << QStringLiteral("%1 = %2 (written by %3)")
                                        .arg(it->setPoint->text())
                                        .arg(wanted)
                                        .arg(tag.toString());
        return;
    }
    // Update() can bring this method up again through the signal; with the flag set, that inner
    // call returns at once.
    it->writing = true;
    it->setPoint->Update(QVariant(it->target), 0, localTag());
    it->writing = false;
}

void DemoPlugin::step(int UniqueID)
{
    auto it = m_instances.find(UniqueID);
    if (it == m_instances.end())
        return;
    it->count += 1;
    it->value->Update(QVariant(it->count), 0, localTag());
    qCDebug(lcDemoValues).noquote() << QStringLiteral("%1 = %2").arg(it->value->text()).arg(it->count);
    const double gap = it->target - it->base;
    // A gap of at most one step is closed exactly, otherwise base moves one step in the direction
    // of the gap. From 20 with the target 22.5 it goes to 21, 22 and then 22.5; without the first
    // case it would swing around the target for ever.
    it->base = std::abs(gap) <= kRate ? it->target : it->base + std::copysign(kRate, gap);
    publish(*it);
}

void DemoPlugin::publish(Instance &instance)
{
    const double t = instance.count;
    // The ripple of up to 0.2 is added only to the published level. base stays free of it, so the
    // ripple cannot make AtSetPoint flicker.
    instance.level->Update(QVariant(instance.base + 0.2 * std::sin(t / 3.0)), 0, localTag());
    const int reached = std::abs(instance.target - instance.base) < kAtSetPoint ? 1 : 0;
    // AtSetPoint is sent only when it changes, while the level and the profile go out on each
    // call.
    if (reached != instance.reached) {
        instance.reached = reached;
        instance.atSetPoint->Update(QVariant(reached), 0, localTag());
    }
    ZentVArray profile(profileSize);
    // Two waves move through the profile in opposite directions; together they stay between 76.5
    // and 83.5.
    for (int i = 0; i < profileSize; ++i)
        profile[i] = QVariant(80.0 + 3.0 * std::sin(i / 15.0 + t / 8.0) + 0.5 * std::sin(i / 2.5 - t / 5.0));
    instance.profile->Update(profile, 0, localTag());
}

void DemoPlugin::release(Instance &instance)
{
    // The timer goes first, so no step can reach values that are being deleted.
    delete instance.timer;
    instance.timer = nullptr;
    // The recorders stop before the values they record go.
    instance.recorder.reset();
    for (GlobalSubscription *subscription :
         {instance.value, instance.level, instance.setPoint, instance.atSetPoint, instance.profile})
        delete subscription;
}

void DemoPlugin::unload(int UniqueID)
{
    // The entry leaves the map before its objects are deleted, so step() and setPointWritten() no
    // longer find it during the release.
    Instance instance = m_instances.take(UniqueID);
    release(instance);
}
