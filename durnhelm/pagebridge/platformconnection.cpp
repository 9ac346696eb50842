/*
 * Passes calls down to three child objects made in the constructor and carries their signals back
 * up through signal-to-signal connections. Most members hand their arguments over unchanged and
 * return what the child returns, so a change of behaviour usually belongs in the child. A few add
 * something of their own: setEditMode informs two children, the shorter trend overloads fill in a
 * last argument, and setRanges and getRanges pack three values into one list. No data is kept here
 * besides the three pointers.
 */
#include "platformconnection.h"

#include "editmodebridge.h"
#include "misbridge.h"
#include "valuebridge.h"

// Only the value bridge receives db; the other two work without the database pointer. The QObject
// base is built before the members, so the children can already be given this object in the
// initializer list.
platformconnection::platformconnection(SQLBase *db, QObject *parent)
    : QObject(parent), m_values(new ValueBridge(db, this)), m_mis(new MisBridge(this)),
      m_editing(new EditModeBridge(this))
{
    // The links exist only from here on, so a signal that a part emits inside its own constructor
    // is not passed on. A new signal in a part needs its own connect line here before pages can
    // hear it.
    connect(m_values, &ValueBridge::SignalEventOccured, this, &platformconnection::SignalEventOccured);
    connect(m_mis, &MisBridge::SignalReportInterval, this, &platformconnection::SignalReportInterval);
    connect(m_editing, &EditModeBridge::SignalSelectedHtmlElement, this,
            &platformconnection::SignalSelectedHtmlElement);
    connect(m_editing, &EditModeBridge::SignalSWidgetProperty, this, &platformconnection::SignalSWidgetProperty);
    connect(m_editing, &EditModeBridge::SignalSGraphProperty, this, &platformconnection::SignalSGraphProperty);
    connect(m_editing, &EditModeBridge::SignalSRptItemProperty, this, &platformconnection::SignalSRptItemProperty);
}

// The parts go with the front; the value bridge's cached subscriptions with
// it.
platformconnection::~platformconnection() = default;

// ---------------------------------------------------------------- value bridge

void platformconnection::Flush()
{
    m_values->Flush();
}

QMap<QString, QVariant> &platformconnection::getMapOfKeys()
{
    // This is the value bridge's own map and not a copy, which is how KeyListDialog can edit it.
    // Changing an entry through the reference runs no code of the bridge, so it writes nothing by
    // itself. The reference must not outlive the bridge.
    return m_values->getMapOfKeys();
}

void platformconnection::GetMaps()
{
    m_values->GetMaps();
}

void platformconnection::SetMaps()
{
    m_values->SetMaps();
}

void platformconnection::DeleteConfigMaps()
{
    m_values->DeleteConfigMaps();
}

void platformconnection::setTrustCheck(std::function<bool()> check)
{
    // The callable came in by value and is moved on to spare another copy, so check must not be
    // used after this line.
    m_values->setTrustCheck(std::move(check));
}

bool platformconnection::pageTrusted() const
{
    return m_values->pageTrusted();
}

int platformconnection::cachedCount() const
{
    return m_values->cachedCount();
}

QString platformconnection::timeText(const QDateTime &localTime)
{
    // Static on both sides, so a caller can format a time without having a bridge object.
    return ValueBridge::timeText(localTime);
}

void platformconnection::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    // index and count come in as qint16, which ends at 32767, while SignalEventOccured carries
    // int. This slot emits nothing itself; pages hear of an event only when the value bridge emits
    // its signal and the constructor's link relays it.
    m_values->SlotNamedEventOccured(name, index, count, src);
}

QVariantList platformconnection::getValues(QString name)
{
    return m_values->getValues(name);
}

void platformconnection::setValues(QString name, QVariantList values, int index)
{
    m_values->setValues(name, values, index);
}

QVariantList platformconnection::getStats(QString name, int index, int count)
{
    return m_values->getStats(name, index, count);
}

QVariantList platformconnection::getStatsWithZero(QString name, int index, int count)
{
    return m_values->getStatsWithZero(name, index, count);
}

QVariantMap platformconnection::getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                               bool ignore_zero)
{
    return m_values->getTrendValues(name, beginTimeUTC, endTimeUTC, ignore_zero);
}

QVariantMap platformconnection::getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC)
{
    // Leaving out the last argument means ignore_zero is true. A page that needs false has to call
    // the four-argument form.
    return m_values->getTrendValues(name, beginTimeUTC, endTimeUTC, true);
}

QVariantMap platformconnection::getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                                  int Index)
{
    return m_values->getRawTrendValues(name, beginTimeUTC, endTimeUTC, Index);
}

QVariantMap platformconnection::getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC)
{
    // The short form equals a call with Index 0.
    return m_values->getRawTrendValues(name, beginTimeUTC, endTimeUTC, 0);
}

QVariantMap platformconnection::getColorMapValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC)
{
    return m_values->getColorMapValues(name, beginTimeUTC, endTimeUTC);
}

QVariant platformconnection::getLastValueFromThisDateForward(QString name, QDateTime endTimeUTC, bool ignore_zero)
{
    return m_values->getLastValueFromThisDateForward(name, endTimeUTC, ignore_zero);
}

QString platformconnection::getLastDateFromThisDateForward(QString name, QDateTime endTimeUTC)
{
    return m_values->getLastDateFromThisDateForward(name, endTimeUTC);
}

bool platformconnection::isTrendStoreOpen()
{
    return m_values->isTrendStoreOpen();
}

void platformconnection::loadService(QString filename)
{
    m_values->loadService(filename);
}

QVariant platformconnection::getKey(QString key, QVariant defaultValue)
{
    return m_values->getKey(key, defaultValue);
}

void platformconnection::setKey(QString key, QVariant defaultValue)
{
    m_values->setKey(key, defaultValue);
}

QVariant platformconnection::getKeyRanges(QString key, QVariant defaultValue)
{
    return m_values->getKeyRanges(key, defaultValue);
}

void platformconnection::setKeyRanges(QString key, QVariant defaultValue)
{
    m_values->setKeyRanges(key, defaultValue);
}

void platformconnection::setRanges(QString key, QVariant Max, QVariant Min, bool Automanual)
{
    // One entry holds all three values, and their position is their only label: maximum, minimum,
    // then the flag. For example, setRanges("k", 100, 0, true) passes on the list 100, 0, true. It
    // uses the same call as setKeyRanges, so both share one set of keys and a name used for one
    // should not be reused for the other.
    m_values->setKeyRanges(key, QVariantList{Max, Min, QVariant(Automanual)});
}

QVariantList platformconnection::getRanges(QString key, QVariant defaultMax, QVariant defaultMin,
                                           bool defaultAutomanual)
{
    // The defaults are packed in the order setRanges uses, so a page reads position 0 as the
    // maximum whether it gets stored values or defaults. toList gives an empty list for a variant
    // that holds no list, such as the plain number 5, so a caller should check the length before
    // indexing.
    return m_values->getKeyRanges(key, QVariantList{defaultMax, defaultMin, QVariant(defaultAutomanual)}).toList();
}

// ---------------------------------------------------------------- edit mode

void platformconnection::setEditMode(bool on)
{
    // Both parts keep their own idea of the mode, and editMode() asks only this one. The two calls
    // must stay together, or the report dock and the pages would disagree.
    m_editing->setEditMode(on);
    // The report dock refuses to close while the page is edited.
    m_mis->setEditMode(on);
}

bool platformconnection::editMode()
{
    return m_editing->editMode();
}

void platformconnection::selectedHtmlElement(QString elementID)
{
    m_editing->selectedHtmlElement(elementID);
}

void platformconnection::sWidgetProperty(QVariant p)
{
    m_editing->sWidgetProperty(p);
}

void platformconnection::sGraphProperty(QVariant p)
{
    m_editing->sGraphProperty(p);
}

void platformconnection::sRptItemProperty(QVariant p)
{
    m_editing->sRptItemProperty(p);
}

void platformconnection::loadEditModeJavascript()
{
    m_editing->loadEditModeJavascript();
}

void platformconnection::loadRptEditModeJavascript()
{
    m_editing->loadRptEditModeJavascript();
}

// ---------------------------------------------------------------- MIS reports

bool platformconnection::isMisDbFieldEmpty() const
{
    return m_mis->isMisDbFieldEmpty();
}

void platformconnection::misDbFieldInsert(QString name, int index)
{
    m_mis->misDbFieldInsert(name, index);
}

int platformconnection::getMisDbFieldIdx(QString name) const
{
    return m_mis->getMisDbFieldIdx(name);
}

void platformconnection::misReelReportsClear()
{
    // Rows are added through four append members, but this is the front's only clearing call; what
    // it empties is decided in the MIS bridge.
    m_mis->misReelReportsClear();
}

void platformconnection::misReelReportAppend(QList<QVariant> row)
{
    // The row is a QList taken by value; its data is shared between copies, so handing it on does
    // not duplicate the cells.
    m_mis->misReelReportAppend(row);
}

void platformconnection::misShift1ReportAppend(QList<QVariant> row)
{
    // The shift is fixed by the member called and is not an argument, so a caller picks among
    // three members rather than passing a number.
    m_mis->misShift1ReportAppend(row);
}

void platformconnection::misShift2ReportAppend(QList<QVariant> row)
{
    m_mis->misShift2ReportAppend(row);
}

void platformconnection::misShift3ReportAppend(QList<QVariant> row)
{
    m_mis->misShift3ReportAppend(row);
}

QVariant platformconnection::getReelRptValue(QString rptname, QString dbField)
{
    return m_mis->getReelRptValue(rptname, dbField);
}

QList<QVariant> platformconnection::getReelListRptValues(QString rptname, QString dbField)
{
    return m_mis->getReelListRptValues(rptname, dbField);
}

QVariant platformconnection::getReelListRptSum(QString rptname, QString dbField)
{
    return m_mis->getReelListRptSum(rptname, dbField);
}

QVariant platformconnection::getReelListRptAvg(QString rptname, QString dbField)
{
    return m_mis->getReelListRptAvg(rptname, dbField);
}

void platformconnection::slotReportSelected(QString rptName, QDateTime start, QDateTime end)
{
    // SignalReportInterval is not emitted here. It reaches pages only if the MIS bridge emits it,
    // through the relay made in the constructor.
    m_mis->slotReportSelected(rptName, start, end);
}
