/*
 * Ties one name to one client: start(), resets and change signals all end in slot_EventOccured,
 * which reads the values afresh and sends them. A signal carries a range and no values, so the
 * client gets the content as it is at sending time.
 */
#include "idsub.h"
#include "qnxframe.h"
#include "servercodex.h"

IdSub::IdSub(QString name, ServerCodex &codex, qint32 id, int index, int count, QObject *parent)
    : Subscription(name, parent, AttachLater), poCodex(codex), id(id), index(index), count(count)
{
    // Direct in this thread, queued from writers in others.
    connect(this, &Subscription::SignalEventOccured, this, &IdSub::slot_EventOccured);
}

void IdSub::start()
{
    poCodex.send(QXX::QnxFrame::created(id));
    poCodex.send(QXX::QnxFrame::validity(id));
    slot_EventOccured(0, 0, QVariant(QStringLiteral("init")));
}

void IdSub::UpdateData(int index, ZentVArray values, QVariant tag)
{
    Update(values, index, tag);
}

void IdSub::UserResetEventOccured(qint16 size, QVariant src)
{
    Q_UNUSED(size)
    QMetaObject::invokeMethod(
        this, [this, src] { slot_EventOccured(0, 0, src); }, Qt::AutoConnection);
}

void IdSub::slot_EventOccured(qint16 index, qint16 count, QVariant tag)
{
    Q_UNUSED(tag)
    // A change of all 32768 values arrives with count -32768.
    const int first = qMax(0, int(index));
    // A positive count reads just that range. Zero and negative counts read everything from first,
    // so the wrapped -32768 still covers the whole content.
    const ZentVArray values = count > 0 ? RequestValues(first, count) : RequestAllValues(first);
    if (values.isEmpty())
        return;
    poCodex.send(QXX::QnxFrame::update(id, quint32(first), values));
}
