/*
 * Publishes test values on the bus once a second and, after a click in its window, simulates
 * scanner and actuator profiles. preload makes the window if the process allows one; the first
 * load joins it to the plugin, creates the two test publications and starts the timer. Each
 * timeout runs slot_timer, which advances the owned publication and calls simulationStep on one
 * tick in nine. Notifications come back to the four event slots. releaseAll undoes what load and
 * the button built, and ReleaseInstance sees to the window.
 */
#include "viewer.h"
#include "viewerdialog.h"
#include "viewerlog.h"

#include "parameterlines.h"
#include "publicationregistration.h"
#include "subscription.h"
#include "windowsupport.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcViewer, "tarn.viewer")
// One line per notification of the two test publications: off unless a rule
// turns it on (QT_LOGGING_RULES="tarn.viewer.values.debug=true").
Q_LOGGING_CATEGORY(lcViewerValues, "tarn.viewer.values", QtInfoMsg)

namespace {

const int ProfileLength = 512;
const int ActuatorCount = 72;
const int StepTicks = 9; // the simulation runs at one tick in nine

// A normally distributed number of mean 0 and deviation 1 from two draws of
// rand() (Box-Muller).
double gaussian()
{
    const double u1 = double(std::rand()) / 2147483648.0;
    const double u2 = double(std::rand()) / 2147483648.0;
    // Taking 1 - u1 keeps the logarithm away from zero, as u1 can be 0 but not 1. For u1 = 0.5 and
    // u2 = 0.25 the root is about 1.18 and the sine 1, so the result is 1.18.
    return std::sqrt(-2.0 * std::log(1.0 - u1)) * std::sin(2.0 * M_PI * u2);
}

// A numeric reading decides first: the text "0.0" is false here, although toBool() alone would
// call it true. Text that is no number, such as "true", falls through to toBool().
bool isTrue(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (ok)
        return d != 0;
    return v.toBool();
}

bool isOne(const QVariant &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && d == 1.0;
}

Subscription *globalSubscription(const QString &name)
{
    auto *s = new Subscription(name);
    s->ForceGlobal();
    return s;
}

ZentVArray filled(int n, const QVariant &value)
{
    ZentVArray out(n);
    for (int i = 0; i < n; ++i)
        out[i] = value;
    return out;
}

// Takes the pointer by reference so that the member itself becomes null; releaseAll can then run
// again from the destructor after an unload.
template <class T>
void drop(T *&p)
{
    delete p;
    p = nullptr;
}

} // namespace

Viewer::Viewer() : PluginClass(nullptr), m_status(QStringLiteral("Viewer"), lcViewer()) {}

Viewer::~Viewer()
{
    releaseAll();
    // A window left without a parent; widgets cannot go once the widget
    // application has ended.
    if (QCoreApplication::instance())
        delete viewerWindow.data();
}

void Viewer::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(UniqueID)
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    Q_UNUSED(Arguments)
    // In the host's service mode a widget would end the process.
    if (!tarn::windowAllowed(QStringLiteral("Viewer")))
        return;
    viewerWindow = new ViewerDialog(this, GetCloudInstance()->GuiThread());
    viewerWindow->show();
}

void Viewer::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // The viewer has no settings: every line is told.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(Arguments).unknownLines({}));
    if (++instances != 1)
        return;
    id = UniqueID;
    if (viewerWindow) {
        connect(viewerWindow->findChild<QPushButton *>(QStringLiteral("pushButtonSimulator")), &QPushButton::clicked,
                this, &Viewer::slotStartSimulation);
    }

    personalSubscription = new Subscription(InstanceName + QStringLiteral("/Rudazozi.Rurera.Owner"));
    personalSubscription->ForceGlobal();
    personalSubscription->SetPublisherPropertyDescription(QStringLiteral("Testing From Viewer 1"));
    // The counter is reset and the slots connected before the first Update, so its notifications
    // are counted from 0.
    hits = 0;
    connect(personalSubscription, &Subscription::SignalUserDataEventOccured, this, &Viewer::SlotUserDataEventOccured);
    connect(personalSubscription, &Subscription::SignalNamedEventOccured, this, &Viewer::SlotNamedEventOccured);

    m_status.message(QStringLiteral("Viewer Started"));

    // Connected before the signal is emitted, or the dialog would miss the id it has to send when
    // it closes.
    if (viewerWindow)
        connect(this, &Viewer::signal_SetUniqueId, viewerWindow.data(), &ViewerDialog::slot_SetUniqueId,
                Qt::UniqueConnection);
    emit signal_SetUniqueId(UniqueID);

    const QVariant local(QStringLiteral("local"));
    // Fills elements 0 to 3. Element 2 starts as 3, so the first tick writes 4 there and 3 into
    // element 3.
    personalSubscription->Update(ZentVArray{1, 2, 3, 4}, 0, local);

    personalSubscriptionNonOwner = new Subscription(InstanceName + QStringLiteral("/Rudazozi.Rurera.None.Owner"));
    hitsNoOwner = 0;
    connect(personalSubscriptionNonOwner, &Subscription::SignalUserDataEventOccured, this,
            &Viewer::NOSlotUserDataEventOccured);
    connect(personalSubscriptionNonOwner, &Subscription::SignalNamedEventOccured, this,
            &Viewer::NOSlotNamedEventOccured);
    personalSubscriptionNonOwner->Update(ZentVArray{4, 3, 2, 1}, 0, local);

    timer = new QTimer;
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, &Viewer::slot_timer);
    timer->start();
}

void Viewer::unload(int UniqueID)
{
    Q_UNUSED(UniqueID)
    // Fewer than two, not none: with two instances loaded, unloading either
    // ends the shared publications and the tick.
    if (--instances < 2)
        releaseAll();
}

void Viewer::releaseAll()
{
    // The timer goes first, so no tick is left to use the publications.
    drop(timer);
    drop(personalSubscription);
    drop(personalSubscriptionNonOwner);
    drop(modelProfile);
    drop(modelActProfile);
    drop(modelActAlarm);
    drop(modelActAM);
}

void Viewer::ReleaseInstance(int UniqueID)
{
    Q_UNUSED(UniqueID)
    if (viewerWindow)
        viewerWindow->deleteLater();
    // deleteLater keeps the window alive until the event loop runs again; clearing the pointer now
    // makes window() null at once and stops the destructor from deleting it as well.
    viewerWindow = nullptr;
}

const QString Viewer::RequestLocalPluginDesc()
{
    return tr("General Viewer");
}

void Viewer::slot_timer()
{
    if (!personalSubscription)
        return;
    const QVariant local(QStringLiteral("local"));
    const ZentVArray at2 = personalSubscription->RequestValues(2, 1);
    if (at2.isEmpty()) {
        personalSubscription->Update(QVariant(100), 2, local);
    } else {
        const int x = at2.at(0).toInt();
        personalSubscription->Update(ZentVArray{x + 1, x}, 2, local);
    }
    // The test comes before the increment, so a counter of 0 steps at once and then waits: after
    // the button, ticks 1, 10 and 19 run a step.
    if (SimulatorIncrements == 0)
        simulationStep();
    if (++SimulatorIncrements >= StepTicks)
        SimulatorIncrements = 0;
}

void Viewer::simulationStep()
{
    const QVariant local(QStringLiteral("local"));
    if (modelProfile) {
        ZentVArray profile(ProfileLength);
        for (int i = 0; i < ProfileLength; ++i)
            profile[i] = 6.0 + 0.5 * gaussian();
        modelProfile->Update(profile, 0, local);
    }
    if (modelActProfile && modelActAlarm && modelActAM) {
        // The published profile is read back and changed in place, so an element that neither case
        // below touches keeps its present value.
        ZentVArray profile = modelActProfile->RequestAllValues(0);
        const ZentVArray status = modelActAlarm->RequestAllValues(0);
        const ZentVArray mode = modelActAM->RequestAllValues(0);
        // The arrays may differ in length: only elements present in all three are simulated, and
        // the rest of the profile is published as read.
        const int n = std::min(profile.size(), std::min(status.size(), mode.size()));
        for (int i = 0; i < n; ++i) {
            // Status wins over mode: status 1 with mode 1 gives 0, status 0 with mode 1 a draw
            // around 50, status 0 with mode 0 no change.
            if (isTrue(status.at(i)))
                profile[i] = 0;
            else if (isOne(mode.at(i)))
                profile[i] = 50.0 + 10.0 * gaussian();
        }
        if (!profile.isEmpty())
            modelActProfile->Update(profile, 0, local);
    }
}

// A repeated click keeps the subscriptions but sets the actuators back to their start: status 0,
// profile 0 and mode true, which isOne takes as 1.
void Viewer::slotStartSimulation()
{
    if (!modelProfile)
        modelProfile = globalSubscription(QStringLiteral("Generic.Scanner.Profile"));
    if (!modelActProfile)
        modelActProfile = globalSubscription(QStringLiteral("Generic.Actuator.Profile"));
    if (!modelActAlarm)
        modelActAlarm = globalSubscription(QStringLiteral("Generic.Actuator.Status"));
    if (!modelActAM)
        modelActAM = globalSubscription(QStringLiteral("Generic.Actuator.AutoManual"));
    const QVariant local(QStringLiteral("local"));
    modelActAlarm->Update(filled(ActuatorCount, QVariant(0)), 0, local);
    modelActProfile->Update(filled(ActuatorCount, QVariant(0)), 0, local);
    modelActAM->Update(filled(ActuatorCount, QVariant(true)), 0, local);
    SimulatorIncrements = 0;
}

namespace {

QString eventLine(int counter, const QString &what, qint16 index, qint16 count, const QVariant &src)
{
    return QStringLiteral("%1:%2:%3:%4:%5").arg(counter).arg(what).arg(index).arg(count).arg(src.toString());
}

} // namespace

// The counters count every notification, logged or not.
void Viewer::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    // The number is logged before it rises, so the first line has 0. Both owner slots share hits,
    // which gives their lines one unbroken sequence.
    qCDebug(lcViewerValues).noquote() << "[Owner] SlotNamedEventOccured " + eventLine(hits, name, index, count, src);
    ++hits;
}

void Viewer::SlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    qCDebug(lcViewerValues).noquote() << "[Owner] SlotUserDataEventOccured "
                                             + eventLine(hits, udata.toString(), index, count, src);
    ++hits;
}

// Counted apart from the owner's notifications, and logged without the "[Owner]" mark that the
// host test searches for.
void Viewer::NOSlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    qCDebug(lcViewerValues).noquote() << "NOSlotNamedEventOccured "
                                             + eventLine(hitsNoOwner, name, index, count, src);
    ++hitsNoOwner;
}

void Viewer::NOSlotUserDataEventOccured(QVariant udata, qint16 index, qint16 count, QVariant src)
{
    qCDebug(lcViewerValues).noquote() << "NOSlotUserDataEventOccured "
                                             + eventLine(hitsNoOwner, udata.toString(), index, count, src);
    ++hitsNoOwner;
}
