/*
 * Turns an XML point map into tag subscriptions for one controller and drives their reads from a
 * one-second timer. The constructor reads the map once; each entry is checked, given a libplctag
 * attribute string and made into a child tag. From then on the timer emits SignalReadData, which
 * reaches the readable tags through queued connections, and writable tags get their own events the
 * same way. Result codes passed to tagResult update an optional outage tracker. A map that cannot
 * be read or parsed leaves its reason in m_mapError.
 */
#include "abdevice.h"
#include "absubscription.h"
#include "attached.h"
#include "linkoutage.h"
#include "plctag.h"
#include "pirrowlog.h"
#include "statusreport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QXmlStreamReader>

abdevice::abdevice(QString prefix_, QString address_, QString cpu, QString cfgFile, unsigned int debug,
                   tarn::LinkOutage *outage, QObject *parent)
    : QObject(parent), prefix(prefix_), address(address_), cpuT(cpu), debugLV(debug), m_outage(outage)
{
    timerRead = new QTimer(this);
    timerRead->setInterval(1000);
    connect(timerRead, &QTimer::timeout, this, &abdevice::timeoutRead);
    // Read before the timer starts, so the tags are connected by the first tick.
    readCfgXml(cfgFile);
    timerRead->start();
}

abdevice::~abdevice()
{
    timerRead->stop();
    // The tags are children as well; deleted here first, in map order.
    qDeleteAll(abSubs);
    abSubs.clear();
}

void abdevice::timeoutRead()
{
    emit SignalReadData();
}

// Only these codes count as a lost link. Other errors, such as one about a single tag, neither
// report a loss nor end one.
bool abdevice::isLinkFailure(int code)
{
    return code == PLCTAG_ERR_BAD_CONNECTION || code == PLCTAG_ERR_BAD_GATEWAY || code == PLCTAG_ERR_TIMEOUT;
}

void abdevice::tagResult(int code)
{
    if (!m_outage)
        return;
    if (code == PLCTAG_STATUS_OK)
        m_outage->back();
    else if (isLinkFailure(code))
        m_outage->lost(QString::fromLatin1(plc_tag_decode_error(code)));
}

// The comparison ignores case. 0 stands for an unknown type, which addEntry refuses.
int abdevice::elementSize(const QString &wordLen)
{
    const QString type = wordLen.toUpper();
    if (type == QLatin1String("DINT") || type == QLatin1String("REAL"))
        return 4;
    if (type == QLatin1String("INT"))
        return 2;
    if (type == QLatin1String("SINT") || type == QLatin1String("BOOL"))
        return 1;
    if (type == QLatin1String("LINT"))
        return 8;
    return 0;
}

// The string is a list of key=value pairs joined by "&", so a tag name must not contain these
// characters; addEntry checks that first. A DINT entry with Count 10 gives elem_size=4 and
// elem_count=10: the count is in elements, not bytes.
QString abdevice::attributes(const QString &address, const QString &cpu, int elementSize, int count,
                             const QString &tagName, unsigned int debug)
{
    QString text = QStringLiteral("protocol=ab_eip&gateway=%1&path=1,0&cpu=%2&elem_size=%3&elem_count=%4&name=%5")
                       .arg(address, cpu)
                       .arg(elementSize)
                       .arg(count)
                       .arg(tagName);
    if (debug != 0)
        text += QStringLiteral("&debug=%1").arg(debug);
    return text;
}

void abdevice::reportUnsupported(const QString &tagName, const QString &reason)
{
    // One alarm per device is enough, as the CPU family is the same for all its tags. Refused map
    // entries, in contrast, are each reported.
    if (m_unsupportedReported)
        return;
    m_unsupportedReported = true;
    tarn::reportAlarm(QStringLiteral("Pirrow %1: tag \"%2\" cannot be served for CPU family \"%3\": %4")
                          .arg(prefix, tagName, cpuT, reason),
                      lcPirrow());
}

void abdevice::refuse(const QString &tagName, const QString &why)
{
    const QString text = QStringLiteral("Pirrow %1: map entry \"%2\" refused: %3").arg(prefix, tagName, why);
    qCDebug(lcPirrow).noquote() << text;
    tarn::reportAlarm(text, lcPirrow());
}

void abdevice::readCfgXml(const QString &path)
{
    QFile file(path);
    // The plugin tells a map that cannot be read in "Errors".
    if (!file.open(QIODevice::ReadOnly)) {
        m_mapError = QStringLiteral("cannot open \"%1\": %2").arg(path, file.errorString());
        qCDebug(lcPirrow).noquote() << QStringLiteral("Pirrow %1: map \"%2\" not read: %3").arg(prefix, path, file.errorString());
        return;
    }
    QXmlStreamReader xml(&file);
    const bool started = xml.readNextStartElement();
    if (started && xml.name() != QLatin1String("IOMaps"))
        m_mapError = QStringLiteral("\"%1\" is no \"IOMaps\" point map (its root is \"%2\")")
                         .arg(path, xml.name().toString());
    if (started && xml.name() == QLatin1String("IOMaps")) {
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("Subscription")) {
                // Without the skip the next readNextStartElement would step into the children of
                // the foreign element.
                xml.skipCurrentElement();
                continue;
            }
            QString tagName;
            QString count;
            QString wordLen;
            QString rw;
            // Ends at the closing Subscription tag, so the fields may come in any order; a
            // repeated one overwrites the earlier value.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Tagname")) {
                    tagName = xml.readElementText();
                } else if (xml.name() == QLatin1String("Count")) {
                    count = xml.readElementText();
                } else if (xml.name() == QLatin1String("WordLen")) {
                    wordLen = xml.readElementText();
                } else if (xml.name() == QLatin1String("RW")) {
                    rw = xml.readElementText();
                } else {
                    xml.skipCurrentElement();
                }
            }
            // An entry cut off by a parse error is not added, but those completed before it stay
            // in service.
            if (xml.hasError())
                break;
            addEntry(tagName, count, wordLen, rw);
        }
    }
    if (xml.hasError()) {
        m_mapError = QStringLiteral("\"%1\" line %2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
        qCDebug(lcPirrow).noquote() << QStringLiteral("Pirrow %1: map \"%2\": %3").arg(prefix, path, xml.errorString());
    }
    file.close();
}

void abdevice::addEntry(const QString &tagName, const QString &countText, const QString &wordLen, const QString &rw)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_.:\\[\\],]+$"));
    bool ok = false;
    int count = countText.trimmed().toInt(&ok, 10);
    // Text that is no whole number, such as "4.5" or an empty Count, becomes 0 and is refused by
    // the check for values below 1.
    if (!ok)
        count = 0;
    const int size = elementSize(wordLen);
    if (tagName.isEmpty()) {
        refuse(tagName, QStringLiteral("no Tagname"));
        return;
    }
    if (!allowed.match(tagName).hasMatch()) {
        refuse(tagName, QStringLiteral("the Tagname holds characters other than letters, digits, \"_\", \".\", "
                                       "\":\", \"[\", \"]\" and \",\""));
        return;
    }
    if (size == 0) {
        refuse(tagName, QStringLiteral("WordLen \"%1\" is not one of DINT, REAL, INT, SINT, BOOL, LINT").arg(wordLen));
        return;
    }
    if (count < 1) {
        refuse(tagName, QStringLiteral("Count \"%1\" is below 1").arg(countText));
        return;
    }

    const QString text = attributes(address, cpuT, size, count, tagName, debugLV);
    // The prefix is part of the published name only; the attribute string carries the bare tag
    // name that the controller knows.
    auto *tag = new Attached<abSubscription>(prefix + tagName, wordLen, size, count, text.toLatin1(), this);
    // "RW" makes both connections, "r" just the read. With neither letter the tag is still created
    // but gets neither connection.
    const QString mode = rw.toUpper();
    if (mode.contains(QLatin1Char('R')))
        connect(this, &abdevice::SignalReadData, tag, &abSubscription::SlotReadData, Qt::QueuedConnection);
    if (mode.contains(QLatin1Char('W')))
        connect(tag, &Subscription::SignalEventOccured, tag, &abSubscription::SlotEventOccured, Qt::QueuedConnection);
    abSubs.append(tag);
}
