#pragma once
// One Ethernet I/O module on the value bus: the module's link with one
// publication per channel of the detected model, all global, each holding
// one value at index 0 (p the prefix, n the channel):
//   588  p.DI588.0-7 (inputs), p.DO588.0-7 (outputs)
//   549  p.ADC549.0-7 (analog inputs, published at every poll)
//   560  p.DACEOUT560.0-3 (analog outputs, read back from the module when found)
//   516  p.DI516.0-15
//   527  p.DO527.0-15
//   538  p.DI538.0-7, p.DO538.0-3
// Inputs are published with the tag "local". Every change of an output
// publication goes to the module, whatever its tag; an analog output written
// with what is no finite number is not sent and is told in "Errors". The publications appear
// when a model is first found, stay through reconnections, and are replaced
// when another model answers at the address.
//
// Runs: in the host's event-loop thread; writes from other threads reach the
// output slots through the event loop.
#include "zevedadistream.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVariant>

class Subscription;

class ZevedAdiObject : public ZevedAdiStream
{
    Q_OBJECT
public:
    ZevedAdiObject(QString prefix, QString host, QString port, QString address, QObject *parent = nullptr);
    ~ZevedAdiObject() override;

    QString prefix() const { return Prefix; }

protected:
    void TypeChange(BOARD_TYPE type) override;
    void StatusChange588(int bit, bool high_low) override;
    void StatusChange516(int bit, bool high_low) override;
    void StatusChange538(int bit, bool high_low) override;
    void AdcChange(int channel, double value) override;
    // Tells "Errors" that the module answered no known model.
    void NoModel(const QString &reply) override;

private slots:
    void SlotNamedEventOccured588(QString name, qint16 index, qint16 count, QVariant src);
    void SlotNamedEventOccured527(QString name, qint16 index, qint16 count, QVariant src);
    void SlotNamedEventOccured538(QString name, qint16 index, qint16 count, QVariant src);
    void SlotNamedEventOccured560(QString name, qint16 index, qint16 count, QVariant src);

private:
    using OutputGroup = QHash<QString, QPair<int, Subscription *>>;
    using Slot = void (ZevedAdiObject::*)(QString, qint16, qint16, QVariant);

    QString channelName(const QString &group, int channel) const;
    void fillInputs(QList<Subscription *> &group, const QString &name, int channels);
    void fillOutputs(OutputGroup &group, const QString &name, int channels, Slot slot);
    void fill560();
    void readBack560();
    static void empty(QList<Subscription *> &group);
    static void empty(OutputGroup &group);
    static void empty(QHash<QString, Subscription *> &group);
    static void publish(QList<Subscription *> &group, int channel, const QVariant &value);

    QString Prefix;
    QList<Subscription *> DI588;
    OutputGroup DO588;
    QList<Subscription *> ADCS549;
    QList<Subscription *> DI516;
    OutputGroup DO527;
    QList<Subscription *> DI538;
    OutputGroup DO538;
    QHash<QString, Subscription *> DAC560;
};
