#pragma once
// One block of the Modbus server: a range of its holding registers mirrored
// both ways with the publication named by its ModSvrSubInfo. A change of the
// publication (any tag but "SELF") is copied into the registers; a write into
// the registers (by a client, or by the copy itself) publishes the whole
// block with the tag "SELF". Runs in the thread of the plugin; changes made
// in other threads reach it queued.
//
// Create it only as new Attached<ModSvrSubscription>(info, server, parent).
#include "modbussubinfo.h"
#include "subscription.h"

#include <QModbusDataUnit>
#include <QModbusServer>
#include <QPointer>

class ModSvrSubscription : public Subscription
{
    Q_OBJECT
protected:
    // server may be null (a block that stands before "CONNTYPE"): such a
    // block does nothing.
    ModSvrSubscription(const ModSvrSubInfo &info, QModbusServer *server, QObject *parent);

public:
    ~ModSvrSubscription() override;
    const ModSvrSubInfo &info() const { return modbusInfo; }
    // Registers the block spans: "LENGTH", doubled for a 32-bit "DATATYPE".
    int span() const;

public slots:
    void SlotEventOccured(qint16 index, qint16 count, QVariant src);
    void SlotSvrDataUpdated(QModbusDataUnit::RegisterType table, int address, int size);
    // The server is up: the publication's values go into the registers ("init").
    void SlotSvrFirstStart();

private:
    void copyToRegisters(int index, int count, const QVariant &src);

    ModSvrSubInfo modbusInfo;
    QPointer<QModbusServer> modbusSvr; // the plugin's server, not owned
};
