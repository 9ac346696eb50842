#pragma once
// One block of the Modbus client: a range of coils, discrete inputs, input
// registers or holding registers of the device mirrored into the publication
// named by its ModbusSubInfo. Runs in the thread of the plugin (the host's
// event loop); the poll signal and its own change signal reach it queued.
//
// Reading: on each poll the block sends one read request, unless its last
// read is still pending or went unanswered less than 5 s ago (a stalled or
// slow device must not collect a queue of reads). When the values read differ
// from the publication, the whole block is written with the tag "SELF".
// Writing: a writable block of coils or holding registers sends every change
// of its publication whose tag is not "SELF" (in any case) to the device,
// clipped to the block. A write the device refuses or does not answer is
// reported in "Errors", once until a write of the block succeeds; it is never
// sent again.
//
// Create it only as new Attached<modbusSubscription>(info, device, parent).
#include "modbussubinfo.h"
#include "subscription.h"

#include <QDeadlineTimer>
#include <QModbusClient>
#include <QPointer>

class QModbusReply;

class modbusSubscription : public Subscription
{
    Q_OBJECT
protected:
    // device may be null (a block that stands before "CONNTYPE"): such a block
    // neither reads nor writes.
    modbusSubscription(const ModbusSubInfo &info, QModbusClient *device, QObject *parent);

public:
    ~modbusSubscription() override;

    const ModbusSubInfo &info() const { return modbusInfo; }
    // How long a block waits after a read the device did not answer.
    static constexpr int UnansweredHoldMs = 5000;

public slots:
    // A change of the publication; sent to the device unless its tag is "SELF".
    void SlotEventOccured(qint16 index, qint16 count, QVariant src);
    // One poll: sends a read request for the block.
    void SlotReadData();
    // A read reply has finished (the reply is the sender).
    void SlotOnReadReady();

private:
    void parseReply(QModbusReply *reply);
    void writeFinished(QModbusReply *reply);
    void reportWriteFault(const QString &reason);

    ModbusSubInfo modbusInfo;
    QPointer<QModbusClient> modbusCln; // the plugin's device, not owned
    QPointer<QModbusReply> m_pendingRead;
    QDeadlineTimer m_holdUntil{0};
    bool m_writeFaultReported = false;
};
