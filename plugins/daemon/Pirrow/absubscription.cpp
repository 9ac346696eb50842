/*
 * Holds one tag handle, copies its elements into the publication when a read finds them changed,
 * and sends publication changes back to the controller. readTag marks its updates with the source
 * "read" and SlotEventOccured ignores changes marked so, which keeps a polled value from being
 * written straight back. The flag ok tells whether the handle can be used: reCreatTag sets it, and
 * readTag and writeTag do nothing without it. tagLock guards the handle and the flag together.
 */
#include "absubscription.h"
#include "abdevice.h"
#include "pirrowlog.h"
#include "plctag.h"
#include "statusreport.h"

#include <QTimer>

namespace {

const QVariant readTagSource()
{
    return QVariant(QStringLiteral("read"));
}

QString decoded(int code)
{
    return QString::fromLatin1(plc_tag_decode_error(code));
}

} // namespace

abSubscription::abSubscription(QString name, QString type, int byteLen_, int count_, QByteArray attributes,
                               abdevice *parent)
    : Subscription(name, parent, AttachLater), dType(type.toUpper()), count(count_), byteLen(byteLen_),
      path(attributes), m_device(parent)
{
    reCreatTag();
    // Returns at once when the creation above failed, since ok is then still false; the first
    // values then come from a poll after a successful retry.
    readTag();
}

abSubscription::~abSubscription()
{
    QMutexLocker locker(&tagLock);
    if (ok)
        plc_tag_destroy(tag);
    ok = false;
}

void abSubscription::reCreatTag()
{
    {
        QMutexLocker locker(&tagLock);
        if (ok) {
            plc_tag_destroy(tag);
            ok = false;
        }
        tag = plc_tag_create(path.constData(), timeout);
        // A negative value from plc_tag_create is an error code in place of a handle, so it is
        // reported itself; for a real handle its status is asked.
        if (m_device)
            m_device->tagResult(tag < 0 ? tag : plc_tag_status(tag));
        if (tag < 0) {
            qCDebug(lcPirrow).noquote() << QStringLiteral("ERROR %1: Could not create tag: %2").arg(decoded(tag), text());
            if (tag == PLCTAG_ERR_UNSUPPORTED && m_device)
                m_device->reportUnsupported(text(), decoded(tag));
        } else {
            const int status = plc_tag_status(tag);
            if (status == PLCTAG_STATUS_OK) {
                ok = true;
            } else {
                qCDebug(lcPirrow).noquote() << QStringLiteral("Error setting up tag internal state. Error %1").arg(decoded(status));
                // ok is still false here, so this dead handle is neither used nor destroyed again;
                // the next try makes a new one.
                plc_tag_destroy(tag);
            }
        }
        if (ok)
            return;
    }
    // Reached only after a failed creation, with tagLock already released by the end of the block.
    // The timer has this object as its context, so no call arrives once the subscription is
    // deleted.
    QTimer::singleShot(RetryMs, this, &abSubscription::reCreatTag);
}

void abSubscription::SlotReadData()
{
    readTag();
}

void abSubscription::readTag()
{
    QMutexLocker locker(&tagLock);
    if (!ok)
        return;
    const ZentVArray old = RequestValues(0, count);
    ZentVArray values(count);
    const int rc = plc_tag_read(tag, timeout);
    if (m_device)
        m_device->tagResult(rc);
    // A failed read leaves the publication with its last values.
    if (rc != PLCTAG_STATUS_OK) {
        qCDebug(lcPirrow).noquote() << QStringLiteral("ERROR: Unable to read the data! Got error code %1: %2").arg(rc).arg(decoded(rc));
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Byte position in the tag's buffer: with byteLen 4, element 3 starts at 12.
        const int offset = byteLen * i;
        if (dType == QLatin1String("DINT"))
            values[i] = QVariant(int(plc_tag_get_int32(tag, offset)));
        else if (dType == QLatin1String("REAL"))
            values[i] = QVariant(plc_tag_get_float32(tag, offset));
        else if (dType == QLatin1String("INT"))
            values[i] = QVariant(int(plc_tag_get_int16(tag, offset)));
        else if (dType == QLatin1String("SINT"))
            values[i] = QVariant(int(plc_tag_get_int8(tag, offset)));
        else if (dType == QLatin1String("BOOL")) {
            if (i == 0)
                values[i] = QVariant(plc_tag_get_uint8(tag, 0) != 0 ? 1 : 0);
        } else if (dType == QLatin1String("LINT"))
            values[i] = QVariant(qlonglong(plc_tag_get_int64(tag, offset)));
    }
    if (values != old)
        Update(values, 0, readTagSource());
}

// The source test has to come before writeTag. readTag still holds tagLock while it calls Update,
// and the mutex is not recursive, so a change delivered within that call would block the thread
// for good if it went on to writeTag.
void abSubscription::SlotEventOccured(qint16 index, qint16 changed, QVariant source)
{
    Q_UNUSED(index)
    Q_UNUSED(changed)
    if (source.toString() == QLatin1String("read"))
        return;
    writeTag();
}

void abSubscription::writeTag()
{
    QMutexLocker locker(&tagLock);
    if (!ok)
        return;
    const ZentVArray values = RequestValues(0, count);
    // With fewer values than elements the rest of the tag would have nothing to send, so the write
    // is dropped whole.
    if (values.size() < count)
        return;
    // The set calls only fill the tag's local buffer; plc_tag_write below sends it. INT and SINT
    // keep the low 16 or 8 bits, so 40000 goes out as -25536 and 200 as -56. BOOL tests the value
    // as a double, so 0.4 counts as set, where toInt would round it to 0.
    for (int i = 0; i < count; ++i) {
        const int offset = byteLen * i;
        const QVariant &v = values.at(i);
        if (dType == QLatin1String("DINT"))
            plc_tag_set_int32(tag, offset, int32_t(v.toInt()));
        else if (dType == QLatin1String("REAL"))
            plc_tag_set_float32(tag, offset, v.toFloat());
        else if (dType == QLatin1String("INT"))
            plc_tag_set_int16(tag, offset, int16_t(quint16(v.toInt() & 0xFFFF)));
        else if (dType == QLatin1String("SINT"))
            plc_tag_set_int8(tag, offset, int8_t(quint8(v.toInt() & 0xFF)));
        else if (dType == QLatin1String("BOOL")) {
            if (i == 0)
                plc_tag_set_uint8(tag, 0, v.toDouble() == 0.0 ? 0 : 0xFF);
        } else if (dType == QLatin1String("LINT"))
            plc_tag_set_int64(tag, offset, int64_t(v.toLongLong()));
    }
    const int rc = plc_tag_write(tag, timeout);
    if (m_device)
        m_device->tagResult(rc);
    if (rc != PLCTAG_STATUS_OK) {
        qCDebug(lcPirrow).noquote() << QStringLiteral("ERROR: Unable to write the data! Got error code %1: %2").arg(rc).arg(decoded(rc));
        if (!m_writeFaultReported) {
            m_writeFaultReported = true;
            tarn::reportError(QStringLiteral("Pirrow: write of \"%1\" failed, the controller did not take the values: %2")
                                  .arg(text(), decoded(rc)),
                              lcPirrow());
        }
        return;
    }
    m_writeFaultReported = false;
}
