/*
 * Joins the module link to the value bus. Once the base class knows the model, TypeChange() builds
 * that model's publications and removes those of the others. From then on input readings arrive
 * through the StatusChange and AdcChange hooks and are published, while a change of an output
 * publication comes back by signal to a slot that sends it to the module. The groups own their
 * Subscription objects, and an empty group means its model is not the current one, which the fill
 * functions and publish() rely on.
 */
#include "zevedadiobject.h"
#include "zevedadilog.h"

#include "zevedadireply.h"

#include "statusreport.h"
#include "subscription.h"

#include <cmath>

namespace {
const QVariant localTag()
{
    return QVariant(QStringLiteral("local"));
}
} // namespace

ZevedAdiObject::ZevedAdiObject(QString prefix, QString host, QString port, QString address, QObject *parent)
    : ZevedAdiStream(host, port, address, parent), Prefix(prefix)
{
}

// shutDown() has to run here rather than be left to the base destructor: by then the groups are
// destroyed, and virtual calls no longer reach this class.
ZevedAdiObject::~ZevedAdiObject()
{
    // No hook and no reply wait once the groups start to go.
    shutDown();
    empty(DI588);
    empty(DO588);
    empty(ADCS549);
    empty(DAC560);
    empty(DI516);
    empty(DO527);
    empty(DI538);
    empty(DO538);
}

QString ZevedAdiObject::channelName(const QString &group, int channel) const
{
    return QStringLiteral("%1.%2.%3").arg(Prefix, group).arg(channel);
}

// Called with the same model again, the fill functions find their groups filled and keep the
// publications; a type without a group here empties all of them. readBack560() however runs on
// each call with TYPE_560, so the outputs are read from the module again.
void ZevedAdiObject::TypeChange(BOARD_TYPE type)
{
    ZevedAdiStream::TypeChange(type);
    if (type == TYPE_588) {
        fillInputs(DI588, QStringLiteral("DI588"), 8);
        fillOutputs(DO588, QStringLiteral("DO588"), 8, &ZevedAdiObject::SlotNamedEventOccured588);
    } else {
        empty(DI588);
        empty(DO588);
    }
    if (type == TYPE_549)
        fillInputs(ADCS549, QStringLiteral("ADC549"), 8);
    else
        empty(ADCS549);
    if (type == TYPE_560) {
        fill560();
        readBack560();
    } else {
        empty(DAC560);
    }
    if (type == TYPE_516)
        fillInputs(DI516, QStringLiteral("DI516"), 16);
    else
        empty(DI516);
    if (type == TYPE_527)
        fillOutputs(DO527, QStringLiteral("DO527"), 16, &ZevedAdiObject::SlotNamedEventOccured527);
    else
        empty(DO527);
    if (type == TYPE_538) {
        fillInputs(DI538, QStringLiteral("DI538"), 8);
        fillOutputs(DO538, QStringLiteral("DO538"), 4, &ZevedAdiObject::SlotNamedEventOccured538);
    } else {
        empty(DI538);
        empty(DO538);
    }
}

void ZevedAdiObject::fillInputs(QList<Subscription *> &group, const QString &name, int channels)
{
    if (!group.isEmpty())
        return;
    for (int k = 0; k < channels; ++k) {
        auto *subscription = new Subscription(channelName(name, k));
        subscription->ForceGlobal();
        group.append(subscription);
    }
}

void ZevedAdiObject::fillOutputs(OutputGroup &group, const QString &name, int channels, Slot slot)
{
    if (!group.isEmpty())
        return;
    for (int k = 0; k < channels; ++k) {
        auto *subscription = new Subscription(channelName(name, k));
        subscription->ForceGlobal();
        // Keyed by the publication's own text, because the slot has to find the channel number and
        // the object by the name it is given.
        group.insert(subscription->text(), qMakePair(k, subscription));
        subscription->Update(QVariant(false), 0, localTag());
        // Connected only now: the initial false does not go to the module.
        connect(subscription, &Subscription::SignalNamedEventOccured, this, slot);
    }
}

void ZevedAdiObject::fill560()
{
    if (!DAC560.isEmpty())
        return;
    for (int k = 0; k < 4; ++k) {
        auto *subscription = new Subscription(channelName(QStringLiteral("DACEOUT560"), k));
        subscription->ForceGlobal();
        // Holds the start of the write command: with address "01", channel 2 gets "#012", and the
        // slot only adds the value.
        subscription->setUserData(QStringLiteral("#") + address() + QString::number(k));
        DAC560.insert(subscription->text(), subscription);
        connect(subscription, &Subscription::SignalNamedEventOccured, this,
                &ZevedAdiObject::SlotNamedEventOccured560);
    }
}

void ZevedAdiObject::readBack560()
{
    for (int k = 0; k < 4; ++k) {
        // For address "01" and channel 2 this is "$0162".
        const QString command = QStringLiteral("$") + address() + QStringLiteral("6") + QString::number(k);
        const QString reply = SendReceive(command, true);
        // A reply cut short could still parse, "!01+7.2" for 7.250 say; it is skipped and the next
        // channel is tried.
        if (!lastReplyComplete())
            continue;
        // A read-back that does not parse leaves the output alone: a 0 here
        // would go back to the module and drive the output to 0.
        double value = 0.0;
        QString why;
        if (!ZevedAdiReply::readBackValue(reply, value, why)) {
            if (!why.isEmpty())
                qCDebug(lcZevedAdi).noquote().nospace() << "Zevedadi " << Prefix << ": read-back " << escaped(reply)
                                                         << " to " << command << " refused (" << why << ")";
            continue;
        }
        Subscription *subscription = DAC560.value(channelName(QStringLiteral("DACEOUT560"), k));
        if (subscription)
            subscription->Update(QVariant(value), 0, localTag());
    }
}

void ZevedAdiObject::NoModel(const QString &reply)
{
    tarn::reportError(QStringLiteral("Zevedadi %1: the module at %2:%3 answers no known model to \"$%4M\" "
                                     "(reply %5; is ADDRESS=%4 right?): nothing is read or written until it "
                                     "connects again")
                          .arg(Prefix, hostText())
                          .arg(servicePort())
                          .arg(address(), escaped(reply)),
                      lcZevedAdi());
}

void ZevedAdiObject::empty(QList<Subscription *> &group)
{
    qDeleteAll(group);
    group.clear();
}

void ZevedAdiObject::empty(OutputGroup &group)
{
    // Each entry holds the channel number beside the pointer, which is why qDeleteAll() does not
    // fit here. qAsConst keeps the loop from detaching the hash.
    for (const auto &entry : qAsConst(group))
        delete entry.second;
    group.clear();
}

void ZevedAdiObject::empty(QHash<QString, Subscription *> &group)
{
    qDeleteAll(group);
    group.clear();
}

void ZevedAdiObject::publish(QList<Subscription *> &group, int channel, const QVariant &value)
{
    // A reading for an empty group, or for a channel beyond its end, is dropped without a word:
    // with 8 channels, 0 to 7 pass.
    if (channel >= 0 && channel < group.size())
        group.at(channel)->Update(value, 0, localTag());
}

void ZevedAdiObject::StatusChange588(int bit, bool high_low)
{
    publish(DI588, bit, QVariant(high_low));
}

void ZevedAdiObject::StatusChange516(int bit, bool high_low)
{
    publish(DI516, bit, QVariant(high_low));
}

void ZevedAdiObject::StatusChange538(int bit, bool high_low)
{
    publish(DI538, bit, QVariant(high_low));
}

void ZevedAdiObject::AdcChange(int channel, double value)
{
    publish(ADCS549, channel, QVariant(value));
}

void ZevedAdiObject::SlotNamedEventOccured588(QString name, qint16, qint16, QVariant)
{
    // value() gives a pair with a null pointer for a name that is not in the group, so such a
    // signal is ignored. The state is read from the publication at this moment, not taken from the
    // signal's argument. The 527 and 538 slots work the same way.
    const auto entry = DO588.value(name);
    if (entry.second)
        SetBit588(entry.first, entry.second->getSnglValue(0).toBool());
}

void ZevedAdiObject::SlotNamedEventOccured527(QString name, qint16, qint16, QVariant)
{
    const auto entry = DO527.value(name);
    if (entry.second)
        SetBit527(entry.first, entry.second->getSnglValue(0).toBool());
}

void ZevedAdiObject::SlotNamedEventOccured538(QString name, qint16, qint16, QVariant)
{
    const auto entry = DO538.value(name);
    if (entry.second)
        SetBit538(entry.first, entry.second->getSnglValue(0).toBool());
}

void ZevedAdiObject::SlotNamedEventOccured560(QString name, qint16, qint16, QVariant)
{
    Subscription *subscription = DAC560.value(name);
    if (!subscription)
        return;
    // A value that is no finite number is not sent: as 0 it would drive the
    // output to 0, as "nan" or "inf" the module cannot take it.
    const QVariant written = subscription->getSnglValue(0);
    bool ok = false;
    const double value = written.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        tarn::reportError(QStringLiteral("Zevedadi %1: %2 = \"%3\" is not a number: not sent to the module")
                              .arg(Prefix, name, written.toString().left(64)),
                          lcZevedAdi());
        return;
    }
    // Fixed notation with four decimals, never an exponent: 3.5 on channel 2 at address "01" goes
    // out as "#0123.5000", and 0.00004 is rounded to 0.0000.
    SendOutput(subscription->userData().toString() + QString::number(value, 'f', 4));
}
