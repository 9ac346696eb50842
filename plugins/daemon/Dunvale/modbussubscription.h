#pragma once
// One block of the Modbus client: a range of coils, discrete inputs, input
// registers or holding registers of the device mirrored into the publication
// named by its ModbusSubInfo. Runs in the thread of the plugin (the host's
// event loop); the poll signal and its own change signal reach it queued.
//
// Reading: on each poll the block sends one read request, unless its last
// read is still pending or went unanswered less than 5 s ago (a stalled or
// slow device must not collect a queue of reads). Every reply is checked
// against the request (modbuslink::checkReply): a reply with another function
// code or register kind, or with another count of values, is refused, logged
// and publishes nothing. When the values read differ from the publication,
// the whole block is written with the tag "SELF".
// Writing: a writable block of coils or holding registers sends every change
// of its publication whose tag is not "SELF" (in any case) to the device,
// clipped to the block. A write the device refuses, does not answer or
// answers with a reply that does not fit is reported in "Errors", once until
// a write of the block succeeds; it is never sent again. A change of a block
// that is not written (input kinds, an "RW" text without "W") is reported in
// "Errors" once.
//
// Create it only as new Attached<modbusSubscription>(info, device, parent).
#include "modbussubinfo.h"
#include "subscription.h"

#include <QDeadlineTimer>
#include <QPointer>

class ModbusExchange;
class ModbusTransport;

class modbusSubscription : public Subscription
{
    Q_OBJECT
protected:
    // device may be null (a block that stands before "CONNTYPE"): such a block
    // neither reads nor writes.
    modbusSubscription(const ModbusSubInfo &info, ModbusTransport *device, QObject *parent);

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
    // A read has finished (the exchange is the sender).
    void SlotOnReadReady();

private:
    void parseReply(ModbusExchange *reply);
    void writeFinished(ModbusExchange *reply);
    void reportWriteFault(const QString &reason);
    // Why a change of the publication is not written; empty for a written block.
    QString readOnlyReason() const;

    ModbusSubInfo modbusInfo;
    QPointer<ModbusTransport> modbusCln; // the plugin's device, not owned
    QPointer<ModbusExchange> m_pendingRead;
    QDeadlineTimer m_holdUntil{0};
    bool m_writeFaultReported = false;
    bool m_readOnlyReported = false;
};
