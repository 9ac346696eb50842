#pragma once
// One tag of the controller mirrored into the publication of its name: an
// array of count elements of one PLC type, through one handle of the tag
// layer, made with the attribute string the device built.
//
// Creation: at once when made; a tag that cannot be created (or whose status
// is not good) is tried again every 5000 ms. Once created it stays so: later
// failures are logged only, the layer handles the link underneath.
// Reading (through SlotReadData, the device's poll): the whole tag; when the
// values differ from the publication they are written with the tag "read".
// BOOL publishes only element 0 (1 or 0); the other values stay empty.
// Writing (through SlotEventOccured, for changes not tagged "read"): the whole
// publication into the tag and the tag to the controller; BOOL sends only
// element 0, 0 or 0xFF. A failed write is reported in "Errors", once until a
// write of the tag succeeds, and never sent again.
// Every create, read and write of the tag holds tagLock and may block the
// calling thread up to 5000 ms (a gateway known to be down fails at once).
//
// Runs: in the host's event-loop thread. Create it only as
// new Attached<abSubscription>(...).
#include "subscription.h"

#include <QByteArray>
#include <QMutex>

#include <cstdint>

class abdevice;

class abSubscription : public Subscription
{
    Q_OBJECT
protected:
    abSubscription(QString name, QString type, int byteLen, int count, QByteArray attributes, abdevice *parent);

public:
    ~abSubscription() override;

    // The attribute string the tag is created with.
    QByteArray attributes() const { return path; }
    bool isCreated() const { return ok; }

    static constexpr int RetryMs = 5000;

public slots:
    // Creates the tag (again); on failure tries again after RetryMs.
    void reCreatTag();
    void SlotReadData();
    void SlotEventOccured(qint16 index, qint16 count, QVariant tag);

private:
    void readTag();
    void writeTag();

    QString dType;
    int count = 0;
    int byteLen = 0;
    QByteArray path;
    int32_t tag = 0;
    int timeout = 5000;
    bool ok = false;
    QMutex tagLock;

    abdevice *m_device;
    bool m_writeFaultReported = false;
};
