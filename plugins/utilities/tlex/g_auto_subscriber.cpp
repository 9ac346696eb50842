/*
 * Carries values between a program's datum and a named value of the bus. Update copies the datum's
 * range out. A change on the bus enters through the two event methods, which pass it to the
 * subscriber's own thread if needed, and ends in takeChange, which refreshes the datum first and
 * then notifies it. Whether the program publishes the range decides if incoming values land at
 * their offset or replace the datum's contents.
 */
#include "g_auto_subscriber.h"
#include "attached.h"
#include "memoryheap.h"
#include "publication.h"
#include "publicationregistration.h"

#include <QThread>

// ---- G_AUTO_SUBSCRIBER ----

G_AUTO_SUBSCRIBER::G_AUTO_SUBSCRIBER(const QString &name, TLEX_GLOBAL_DATA *datum, int index, int count,
                                     bool global, bool publishes, QObject *parent)
    : Subscription(name, parent, AttachLater), GlobalData(datum), _index(index), _count(count),
      m_publishes(publishes)
{
    if (global) {
        getPublication()->setProperty(QVariant(tr("Global from TLex")));
        ForceGlobal();
    } else {
        getPublication()->setProperty(QVariant(tr("Local from TLex, unless someone globally has it")));
    }
}

void G_AUTO_SUBSCRIBER::UserEventOccured(qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(src)
    if (QThread::currentThread() == thread()) {
        takeChange(index, count, false);
        return;
    }
    // Only the position of the change is queued, not its values: takeChange reads them when it
    // runs and so gets those present then. With this as context, Qt drops calls still waiting when
    // the subscriber is deleted.
    QMetaObject::invokeMethod(
        this, [this, index, count]() { takeChange(index, count, false); }, Qt::QueuedConnection);
}

void G_AUTO_SUBSCRIBER::UserResetEventOccured(qint16 size, QVariant src)
{
    Q_UNUSED(src)
    if (QThread::currentThread() == thread()) {
        takeChange(0, size, true);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, size]() { takeChange(0, size, true); }, Qt::QueuedConnection);
}

void G_AUTO_SUBSCRIBER::takeChange(int index, int count, bool all)
{
    // The whole bound range is read whichever part changed, so the datum is refreshed even by a
    // change outside it; only the notification depends on the tests below.
    const ZentVArray values = getMemoryHeap()->readArray(_index, _count);
    if (m_publishes) {
        // The program's own range comes back: into its place, the datum
        // keeping its length.
        ZentVArray &target = GlobalData->getHeapPtr();
        for (int k = 0; k < values.size(); ++k) {
            // With _index 4, three values and a datum of length 6, places 4 and 5 are written and
            // the third value is dropped.
            const qint64 at = qint64(_index) + k;
            if (at >= target.size())
                break;
            target[int(at)] = values.at(k);
        }
        GlobalData->refreshAtype();
    } else {
        GlobalData->setData(values);
    }
    const bool whole = _index == 0 && _count == 0;
    // Both ranges exclude their end: bound to index 4 with count 3, a change at 6 overlaps and one
    // at 7 does not. A whole binding has count 0 and would fail this test, so it is tested apart.
    // The sums are qint64 because they could overflow an int.
    const bool overlaps = count > 0 && index < qint64(_index) + _count && qint64(index) + count > _index;
    if (all || whole || overlaps)
        GlobalData->NotifyFromSubscription();
}

// ---- TLEX_PDS_OPERATONS ----

bool TLEX_PDS_OPERATONS::rangeFits(const PDSATTACHMENT &record, int datumLength)
{
    if (record.FirstArticle < 0 || record.NumberArticles < 0)
        return false;
    // A subscribing datum is filled from its start, so only the count must fit; a publishing one
    // uses the same offsets as the bus. First 10 with count 5 fits a subscribing datum of 8
    // values, but a publishing one needs 15.
    if (record.Publication == 0)
        return record.NumberArticles <= datumLength;
    return qint64(record.FirstArticle) + record.NumberArticles <= datumLength;
}

TLEX_PDS_OPERATONS::TLEX_PDS_OPERATONS(TLEX_GLOBAL_DATA *datum, const PDSATTACHMENT *record,
                                       const QString &fileName, const QString &publicationName,
                                       QObject *parent)
    : FirstArticle(record->FirstArticle), NumberArticles(record->NumberArticles), GlobalData(datum),
      publication(record->Publication != 0)
{
    LoadHeader(datum->getAbsAddress(), datum->getRelAddress(), record->LineNumber, datum->getSymbolName(),
               fileName);
    bool global = false;
    // Yields both the name and the global flag that the subscriber is made with, so it has to run
    // first.
    PublicationName = PublicationRegistration::resolveGlobalMarker(publicationName, &global);
    subscriber = new Attached<G_AUTO_SUBSCRIBER>(PublicationName, datum, FirstArticle, NumberArticles, global,
                                                 publication, parent);
}

void TLEX_PDS_OPERATONS::Update()
{
    if (!subscriber || !GlobalData)
        return;
    ZentVArray &values = GlobalData->getHeapPtr();
    // range is an array of its own: the insert can come back through takeChange on this thread and
    // write into values while it is still running.
    const ZentVArray range = MemoryHeap::toOffest(values, FirstArticle, NumberArticles);
    subscriber->getPublication()->insertArray(FirstArticle, range, QVariant(QStringLiteral("local")));
}
