/*
 * Couples shared arrays, with one element per configured valve, to valve controllers that each
 * have a ValmoraObject on a thread of its own. load() reads the parameter lines and XML files,
 * builds the groups, sizes the arrays by the valve count and starts the threads last. Reports come
 * back as queued calls that update the arrays. Written requests leave through
 * SlotNamedEventOccured(), except set points, which slotValvePosition() sends when the next
 * position report arrives. Valve numbers start at 1 and array indexes at 0.
 */
#include "valmora.h"
#include "valmoralog.h"

#include "parameterlines.h"
#include "subscription.h"

#include <QFile>
#include <QThread>
#include <QXmlStreamReader>

#include <cmath>

namespace {
// Marks this object's own writes to the arrays it also listens to, so that SlotNamedEventOccured()
// does not take them for requests. LocalTag marks starting values and writes to arrays without a
// listener.
const QString SelfTag = QStringLiteral("SELF");
const QString LocalTag = QStringLiteral("local");

int intOf(const QVariant &value)
{
    // Text that is no number gives 0, which the callers read as off or no request.
    return value.toInt();
}
} // namespace

Valmora::Valmora() : PluginClass(nullptr), m_status(QStringLiteral("Valmora"), lcValmora()) {}

Valmora::~Valmora()
{
    // The groups end before the arrays go, so no group thread is running when the arrays are
    // deleted.
    endGroups();
    ReleasePlugin(id);
}

const QString Valmora::RequestLocalPluginDesc()
{
    return tr("Moxa Connects to QNX Drom Scanning Equipment");
}

void Valmora::Alarm(QString txt)
{
    m_status.alarm(txt);
}

void Valmora::Error(QString txt)
{
    m_status.error(txt);
}

void Valmora::Message(QString txt)
{
    m_status.message(txt);
}

// --- Start and end ----------------------------------------------------------

void Valmora::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (!m_rule.claim(UniqueID, InstanceName)) {
        // Leaves before any member is reset, so a refused load changes neither groups nor arrays.
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    // A second load of the instance starts it afresh.
    endGroups();
    m_instanceName = InstanceName;
    // readConfiguration() appends one counter for each valve, so counters left from an earlier
    // load would sit in front of the new ones and carry old misses over.
    valves.clear();
    errorCounter.clear();

    id = UniqueID;
    valveNum = 0;
    Message(QStringLiteral("Valmora Started"));

    // Defaults of this load, set anew so that nothing carries over from an earlier one. A
    // parameter line replaces them only when its value converts.
    Prefix = QStringLiteral("DE.");
    OwnerFlag = QStringLiteral("[Owner]");
    maxLimit = 100.0f;
    minLimit = 0.0f;
    deadband = 0.11f;
    timeoutms = 3000;
    if (!InstanceName.isEmpty())
        Prefix = InstanceName;

    // Counts the lines, not the files read: a CONFIG file that fails to open has its own error and
    // does not also cause the "no CONFIG line" one.
    int configLines = 0;
    // Five tests on each line that holds "=", in this order; the value is the
    // text after the first "=" with every blank removed.
    const tarn::ParameterLines lines(Arguments);
    static const QStringList words{QStringLiteral("MAX"), QStringLiteral("MIN"), QStringLiteral("DEADBAND"),
                                   QStringLiteral("TIMEOUT"), QStringLiteral("CONFIG")};
    m_status.unknownSettings(InstanceName, lines.unknownLines({}, words));
    for (const tarn::ParameterLine &parameter : lines) {
        if (!parameter.hasValue())
            continue;
        const QString &line = parameter.text();
        const QString value = parameter.valueWithoutBlanks();
        // The key as written before "=": a value that does not convert is
        // told only for a line that names the key there (a CONFIG path may
        // hold "MIN" or "MAX").
        const QString key = parameter.key().toUpper();
        auto notANumber = [&](const char *name, const QString &kept) {
            if (key.contains(QLatin1String(name)))
                startError(QStringLiteral("parameter line \"%1\": \"%2\" is not a number, %3 stays %4")
                               .arg(line, value, QLatin1String(name), kept));
        };
        bool ok = false;
        if (parameter.mentions(QStringLiteral("MAX"))) {
            // toFloat() returns 0 on failure, so the result goes through a local and is stored
            // only when ok is set; otherwise a typing error would set the limit to 0.
            const float number = value.toFloat(&ok);
            if (ok)
                maxLimit = number;
            else
                notANumber("MAX", QString::number(double(maxLimit)));
        }
        if (parameter.mentions(QStringLiteral("MIN"))) {
            const float number = value.toFloat(&ok);
            if (ok)
                minLimit = number;
            else
                notANumber("MIN", QString::number(double(minLimit)));
        }
        if (parameter.mentions(QStringLiteral("DEADBAND"))) {
            const float number = value.toFloat(&ok);
            if (ok)
                deadband = number;
            else
                notANumber("DEADBAND", QString::number(double(deadband)));
        }
        if (parameter.mentions(QStringLiteral("TIMEOUT"))) {
            const int number = value.toInt(&ok);
            if (ok) {
                timeoutms = number;
                // Groups take the value their file was read with.
                if (!groupOrder.isEmpty() && key.contains(QLatin1String("TIMEOUT")))
                    startError(QStringLiteral("parameter line \"%1\" comes after CONFIG: the %2 group(s) read "
                                              "before it keep their poll interval")
                                   .arg(line)
                                   .arg(groupOrder.size()));
            } else {
                notANumber("TIMEOUT", QString::number(timeoutms));
            }
        }
        if (parameter.mentions(QStringLiteral("CONFIG"))) {
            ++configLines;
            // Read on the spot, with the settings seen so far. Several CONFIG lines add up:
            // valveNum and the groups run on from one file to the next.
            readConfiguration(value);
        }
    }
    if (configLines == 0)
        startError(QStringLiteral("no CONFIG line: there are no valves to serve"));
    // Waits until all lines are read, because the range to check against ends at the final
    // valveNum.
    checkValveNumbers();

    // The arrays can be made only now, since makeArray() takes their length from valveNum. Those
    // of an earlier load go first, along with their connections.
    deleteArrays();
    valvesMV = makeArray(QStringLiteral("DEValvesPositionArray.MV"), QVariant(0.0f));
    valvesSP = makeArray(QStringLiteral("DEValvesPositionArray.SP"), QVariant(0.0f));
    // Connected only after makeArray() has put in the starting values, which are not requests.
    connect(valvesSP, &Subscription::SignalNamedEventOccured, this, &Valmora::SlotNamedEventOccured);
    localRemote = makeArray(QStringLiteral("DELocalRemoteSwitch"), QVariant(0));
    edgeCalibration = makeArray(QStringLiteral("DEEdgeCalibrationReqArray"), QVariant(0));
    connect(edgeCalibration, &Subscription::SignalNamedEventOccured, this, &Valmora::SlotNamedEventOccured);
    limitsAdc = makeArray(QStringLiteral("DEValveLimitsArray"), QVariant(QStringLiteral("0:0")));
    setupMode = makeArray(QStringLiteral("DESetupModeArray"), QVariant(0));
    connect(setupMode, &Subscription::SignalNamedEventOccured, this, &Valmora::SlotNamedEventOccured);
    qCDebug(lcValmora) << "Add new adr tag";
    newAddress = makeArray(QStringLiteral("DEChangeAddressArray"), QVariant(0));
    connect(newAddress, &Subscription::SignalNamedEventOccured, this, &Valmora::SlotNamedEventOccured);
    valvesLostAlarm = makeArray(QStringLiteral("DELostAlarm"), QVariant(0));

    // Started last, when the valve lists, arrays and signal connections are all in place.
    for (const QString &key : qAsConst(groupOrder))
        groupThreads.value(key)->start();
    // An instance without a group serves nothing (what stopped each file is
    // told above) and holds nothing; its arrays are there, empty or unserved.
    if (groupOrder.isEmpty()) {
        m_rule.release(UniqueID);
        setStartFailed(UniqueID);
    }
}

void Valmora::startError(const QString &text)
{
    Error(QStringLiteral("Valmora %1: ").arg(Prefix) + text);
}

void Valmora::checkValveNumbers()
{
    // With three valves numbered 1, 2 and 7, valveNum is 3 and the 7 is reported. A number that
    // was not readable as an integer was stored as 0 and is caught here as well. The valve stays
    // in its group; only its array elements are missing.
    for (const QString &key : qAsConst(groupOrder)) {
        for (const ValveEntry &valve : valves.value(key)) {
            if (!inRange(valve.first))
                startError(QStringLiteral("valve %1 of group %2 has the number %3, outside 1 to %4 (the count of "
                                          "valves): its reports are not shown")
                               .arg(valve.second.address, key)
                               .arg(valve.first)
                               .arg(valveNum));
        }
    }
}

void Valmora::unload(int UniqueID)
{
    // A refused instance leaves the running one alone.
    if (m_rule.isHeld() && !m_rule.holds(UniqueID))
        return;
    // The groups end before the claim is released, so their connections are down when another
    // instance may take it. The arrays stay until ReleasePlugin().
    endGroups();
    m_rule.release(UniqueID);
}

void Valmora::endGroups()
{
    // First every group stops its exchanges, so that none waits for another
    // group's reply through the command mutex; then the threads end.
    for (ValmoraObject *group : qAsConst(groups))
        group->requestStop();
    // All threads are told to quit before the first wait, so they wind down side by side instead
    // of one after another.
    for (QThread *thread : qAsConst(groupThreads))
        thread->quit();
    for (const QString &key : groupThreads.keys()) {
        QThread *thread = groupThreads.value(key);
        if (thread->isRunning() || thread->isFinished()) {
            // deleteLater() of the group is tied to finished() and is carried out as the thread
            // ends, so after wait() the group is gone too and must not be deleted here.
            thread->wait();
        } else {
            // Never started: its group was not deleted by the thread's end.
            delete groups.value(key);
        }
        delete thread;
    }
    groups.clear();
    groupThreads.clear();
    groupOrder.clear();
    m_outages.clear();
}

void Valmora::ReleasePlugin(int UniqueID)
{
    // May run more than once, as the destructor calls it again: deleteArrays() leaves null
    // pointers, and deleting those does nothing.
    Q_UNUSED(UniqueID)
    deleteArrays();
}

Subscription *Valmora::makeArray(const QString &base, const QVariant &initial)
{
    // The name is built from three parts, for example "DE." + "DELostAlarm" + "[Owner]". Without
    // valves the array exists under its name but gets no values.
    auto *array = new Subscription(Prefix + base + OwnerFlag);
    if (valveNum > 0) {
        ZentVArray values(valveNum);
        for (int i = 0; i < valveNum; ++i)
            values[i] = initial;
        array->Update(values, 0, QVariant(LocalTag));
    }
    return array;
}

void Valmora::deleteArrays()
{
    for (Subscription **array : {&valvesMV, &valvesSP, &localRemote, &edgeCalibration, &limitsAdc, &setupMode,
                                 &newAddress, &valvesLostAlarm}) {
        // The pointer is set to null after the delete because the report slots test it before use:
        // a queued report can still arrive when the arrays are gone.
        delete *array;
        *array = nullptr;
    }
}

// --- Configuration ----------------------------------------------------------

void Valmora::readConfiguration(const QString &path)
{
    // Works group by group and passes each one to addGroup() when its end tag is reached, so a
    // file that breaks halfway still contributes the complete groups before the error.
    const QString file = QStringLiteral("CONFIG file \"%1\"").arg(path);
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly)) {
        startError(QStringLiteral("%1 cannot be read (%2): its valves are not served").arg(file, input.errorString()));
        return;
    }
    QXmlStreamReader xml(&input);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Valves")) {
        const QString why = xml.hasError()
                                ? QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(xml.errorString())
                                : QStringLiteral("the root element is \"%1\", not \"Valves\"").arg(xml.name().toString());
        startError(QStringLiteral("%1 is no valve configuration (%2): its valves are not served").arg(file, why));
        return;
    }
    int groupsRead = 0;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("Group")) {
            xml.skipCurrentElement();
            continue;
        }
        // A missing attribute converts to 0, so a group is asynchronous only when its file says so
        // with a number above 0.
        const int async = xml.attributes().value(QLatin1String("async")).toInt();
        const int log = xml.attributes().value(QLatin1String("log")).toInt();
        QString key;
        ValveList list;
        // Host and Valve may come in any order, because the key is used only after the group's
        // end. If Host appears twice, the last one counts.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("Host")) {
                key = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
            } else if (xml.name() == QLatin1String("Valve")) {
                const QString version = xml.attributes().value(QLatin1String("ver")).toString().trimmed();
                const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                // Counted before the text is checked, so a malformed entry still takes up a place
                // in the arrays. errorCounter grows in step, which keeps errorCounter[number - 1]
                // valid for every number from 1 to valveNum.
                ++valveNum;
                errorCounter.append(0);
                const int colon = text.indexOf(QLatin1Char(':'));
                if (colon >= 0) {
                    Actuator actuator;
                    actuator.address = text.mid(colon + 1).trimmed();
                    actuator.version = version;
                    // "3: D05" gives number 3 and address "D05". A number part that does not
                    // convert becomes 0, which checkValveNumbers() reports later.
                    list.append(ValveEntry(text.left(colon).trimmed().toInt(), actuator));
                } else {
                    startError(QStringLiteral("valve \"%1\" in %2 is not number:address: no group serves entry %3")
                                   .arg(text, file)
                                   .arg(valveNum));
                }
            } else {
                // Anything else in a group is passed over whole.
                xml.skipCurrentElement();
            }
        }
        // Leaves before addGroup(), since a group cut short may lack its Host or some of its
        // valves.
        if (xml.hasError())
            break;
        // Counts groups that addGroup() turns down too, so "holds no group" is reported only for a
        // file without any Group element.
        ++groupsRead;
        addGroup(key, async, log, list, file);
    }
    if (xml.hasError()) {
        startError(QStringLiteral("%1 line %2: %3: the groups from there on are not served")
                       .arg(file)
                       .arg(xml.lineNumber())
                       .arg(xml.errorString()));
    } else if (groupsRead == 0) {
        startError(QStringLiteral("%1 holds no group: it adds no valves to serve").arg(file));
    }
}

void Valmora::addGroup(const QString &key, int async, int log, const ValveList &list, const QString &file)
{
    // Splits at the first colon. A key without one leaves both parts empty and is refused below,
    // so every key in groups contains a colon; the request handlers rely on that.
    const int colon = key.indexOf(QLatin1Char(':'));
    const QString address = colon >= 0 ? key.left(colon) : QString();
    const QString port = colon >= 0 ? key.mid(colon + 1) : QString();
    // Such a group would dial port 0, or a port cut to 16 bits: another
    // endpoint than the one meant.
    bool ok = false;
    // The number serves only the check, and the group gets the port as text. An empty port clears
    // ok, and 70000 fails the upper bound.
    const int portNumber = port.toInt(&ok);
    if (address.isEmpty() || !ok || portNumber < 1 || portNumber > 65535) {
        startError(QStringLiteral("group Host \"%1\" in %2 is not address:port (a port from 1 to 65535): the group "
                                  "is not connected and its %3 valve(s) are not served")
                       .arg(key, file)
                       .arg(list.size()));
        return;
    }

    // A later group of the same endpoint replaces the earlier one, which
    // never ran.
    if (groups.contains(key)) {
        startError(QStringLiteral("group Host \"%1\" comes again in %2: the later group replaces the earlier one, "
                                  "whose %3 valve(s) are not served")
                       .arg(key, file)
                       .arg(valves.value(key).size()));
        // A plain delete will do, as the thread was never started. valves and m_outages need no
        // removal here, because the inserts below overwrite their entries for the same key.
        delete groups.take(key);
        delete groupThreads.take(key);
        groupOrder.removeAll(key);
    }

    auto *thread = new QThread(this);
    thread->setObjectName(QStringLiteral("Valmora ") + key);
    qCDebug(lcValmora).noquote().nospace() << key << ":" << port << " async? " << async << " log? " << log;
    // The group gets timeoutms as it stands now, so a later TIMEOUT line does not reach it. It is
    // made without a parent, since Qt does not move an object with a parent to another thread.
    auto *group = new ValmoraObject(address, port, log, list, timeoutms, async > 0);
    group->moveToThread(thread);
    // Lets the group be deleted in its own thread when that ends; endGroups() counts on this for
    // every thread that was started.
    connect(thread, &QThread::finished, group, &QObject::deleteLater);
    groups.insert(key, group);
    groupThreads.insert(key, thread);
    valves.insert(key, list);
    groupOrder.append(key);

    // Positions and misses come as hand-overs of the group's reports: one
    // waits at a time, whatever the controller sends. The reports object
    // outlives the group for a hand-over still on its way.
    const std::shared_ptr<ValveReports> reports = group->reports();
    connect(group, &ValmoraObject::signalReportsWaiting, this, [this, reports] { takeReports(*reports); },
            Qt::QueuedConnection);
    connect(group, &ValmoraObject::signalValveLimits, this, &Valmora::slotValveLimits, Qt::QueuedConnection);
    connect(group, &ValmoraStream::signalAnswerError, this, &Valmora::slotAnswerError, Qt::QueuedConnection);
    // The handlers below capture the shared pointer, so a queued call that comes after endGroups()
    // has cleared m_outages still finds its object. The division turns milliseconds into seconds.
    const auto outage = std::make_shared<tarn::LinkOutage>(
        m_status, m_instanceName, QStringLiteral("the valve controller at %1").arg(key), ValmoraStream::ReconnectMs / 1000);
    m_outages.insert(key, outage);
    connect(group, &ValmoraStream::signalLinkLost, this, [outage](const QString &why) { outage->lost(why); },
            Qt::QueuedConnection);
    connect(group, &ValmoraStream::signalDEConnected, this, [outage] { outage->back(); }, Qt::QueuedConnection);
    // Each request signal is connected to all groups, which is why it carries the host key as well
    // as the valve address. Queued delivery runs the slot in the group's thread.
    connect(this, &Valmora::signalSetPosition, group, &ValmoraObject::slotSetPosition, Qt::QueuedConnection);
    connect(this, &Valmora::signalSetEdgeCalibration, group, &ValmoraObject::slotSetEdgeCalibration,
            Qt::QueuedConnection);
    connect(group, &ValmoraObject::signalEdgeCalibrated, this, &Valmora::slotEdgeCalibrated, Qt::QueuedConnection);
    connect(this, &Valmora::signalSetSetupMode, group, &ValmoraObject::slotSetSetupMode, Qt::QueuedConnection);
    connect(this, &Valmora::signalSetAddress, group, &ValmoraObject::slotSetAddress, Qt::QueuedConnection);
    connect(group, &ValmoraObject::signalSetupModeFailed, this, &Valmora::slotSetupModeFailed, Qt::QueuedConnection);
}

// --- Lookups ----------------------------------------------------------------

bool Valmora::valveAddress(int number, QString &host, QString &address) const
{
    // If two valves share a number, the first in the order of the groups wins. Without a match
    // host and address are left as they were, so callers pass empty strings and look for a colon
    // in host.
    for (const QString &key : groupOrder) {
        for (const ValveEntry &valve : valves.value(key)) {
            if (valve.first == number) {
                host = key;
                address = valve.second.address;
                return true;
            }
        }
    }
    return false;
}

bool Valmora::valveVersion(int number, QString &version) const
{
    // Walks in the same order as valveAddress(), so for a number used twice the version and the
    // address come from the same entry.
    for (const QString &key : groupOrder) {
        for (const ValveEntry &valve : valves.value(key)) {
            if (valve.first == number) {
                version = valve.second.version;
                return true;
            }
        }
    }
    return false;
}

int Valmora::checkAdrConflict(int value) const
{
    // Builds the address as the configuration writes it: 5 becomes "D05" and 12 becomes "D12". It
    // is compared with the addresses held in valves, across all groups and not just the group of
    // the valve to be renamed.
    const QString address = value < 10 ? QStringLiteral("D0%1").arg(value) : QStringLiteral("D%1").arg(value);
    int found = 0;
    for (const QString &key : groupOrder) {
        for (const ValveEntry &valve : valves.value(key)) {
            if (valve.second.address == address) {
                ++found;
                // One match per group is enough, so the result is the number of groups that use
                // the address; 0 means it is free.
                break;
            }
        }
    }
    return found;
}

// --- Reports of the groups --------------------------------------------------

void Valmora::slotValvePosition(int index, QString adr, QString host, float p)
{
    // Handles one position report: updates the shown position, clears the lost alarm and, for a
    // remote valve away from its set point, asks the group to move it. The range check protects
    // the element accesses below.
    if (!inRange(index) || !valvesMV)
        return;
    const int i = index - 1;
    // Only a real answer tells that the valve is there; -1.0 is the report of
    // a status request that got none.
    const bool answered = p >= 0.0f;
    // A report without an answer goes on as position 0.0 but leaves the miss count and the lost
    // alarm alone.
    if (!answered)
        p = 0.0f;
    if (answered) {
        // Starting again from 0 means that only misses in a row can raise the lost alarm.
        errorCounter[i] = 0;
        if (intOf(valvesLostAlarm->getSnglValue(i)) != 0)
            valvesLostAlarm->Update(QVariant(0), i, QVariant(LocalTag));
    }

    bool ok = false;
    const double remote = localRemote->getSnglValue(i).toDouble(&ok);
    // Only an exact 0 means local; a switch value that is no number counts as remote. The array
    // starts with zeros, so each valve is local until its switch is written.
    const bool local = ok && remote == 0.0;

    // A set point that is no number is never sent (as 0 it would drive the
    // valve to MIN); a local valve's set point follows the valve as ever.
    bool usable = false;
    float sp = valvesSP->getSnglValue(i).toFloat(&usable);
    // NaN converts with usable set, and both limit comparisons below would be false for it, so it
    // would pass unclamped without a test of its own.
    if (!usable || std::isnan(sp)) {
        const QVariant shown = valvesMV->getSnglValue(i);
        if (!shown.isValid() || shown.toFloat() != p)
            valvesMV->Update(QVariant(p), i, QVariant(LocalTag));
        if (local)
            valvesSP->Update(QVariant(p), i, QVariant(SelfTag));
        return;
    }
    // Clamps a copy: with maxLimit at 100 a remote set point of 120 is sent as 100, while the
    // array keeps 120.
    if (sp > maxLimit)
        sp = maxLimit;
    else if (sp < minLimit)
        sp = minLimit;

    const float d = std::fabs(p - sp);
    // Inside the deadband the set point is shown, so small deviations do not make the display
    // flicker. With deadband 0.11 and set point 50.0, a position of 50.05 shows as 50.0 and one of
    // 50.2 as 50.2.
    const float measured = d >= deadband ? p : sp;
    const QVariant shown = valvesMV->getSnglValue(i);
    if (!shown.isValid() || shown.toFloat() != measured)
        valvesMV->Update(QVariant(measured), i, QVariant(LocalTag));

    if (local) {
        // A local valve: the set point follows it.
        if (p != sp)
            valvesSP->Update(QVariant(p), i, QVariant(SelfTag));
    } else if (d >= deadband) {
        // Repeated with each report until the valve is within the deadband, so a command that got
        // lost is made up for by the next one.
        emit signalSetPosition(host, adr, sp);
    }
}

void Valmora::takeReports(ValveReports &reports)
{
    // The order decides the count, as an answered position resets it: two misses, an answer and
    // three more misses end at 3, not 5.
    for (const ValveReports::Report &report : reports.take()) {
        for (int k = 0; k < report.missesBefore; ++k)
            slotValveError(report.index, reports.isAsync());
        if (report.hasPosition)
            slotValvePosition(report.index, report.address, reports.host(), report.position);
        for (int k = 0; k < report.missesAfter; ++k)
            slotValveError(report.index, reports.isAsync());
    }
}

void Valmora::slotValveError(int index, bool async)
{
    if (!inRange(index) || !valvesLostAlarm)
        return;
    const int i = index - 1;
    // Misses in a row before a valve counts as lost: the fourth raises the alarm in an
    // asynchronous group, the fifth in any other.
    const int limit = async ? 4 : 5;
    errorCounter[i] += 1;
    if (errorCounter[i] >= limit) {
        // Held at the limit so that the count does not keep growing while a valve stays away. The
        // alarm is written only when it is not already set.
        errorCounter[i] = limit;
        if (intOf(valvesLostAlarm->getSnglValue(i)) == 0)
            valvesLostAlarm->Update(QVariant(1), i, QVariant(LocalTag));
    }
}

void Valmora::slotValveLimits(int index, QString limits)
{
    if (!inRange(index) || !limitsAdc)
        return;
    limitsAdc->Update(QVariant(limits), index - 1, QVariant(LocalTag));
}

void Valmora::slotEdgeCalibrated(int index)
{
    if (!inRange(index) || !edgeCalibration)
        return;
    // Puts the request back to 0 once the calibration is done. SelfTag keeps this write from
    // coming back as an event to act on.
    edgeCalibration->Update(QVariant(0), index - 1, QVariant(SelfTag));
}

void Valmora::slotSetupModeFailed(int index)
{
    if (!inRange(index) || !setupMode)
        return;
    // Here the tag matters most: without it the handler would read this 0 as a request and send
    // the valve a command to leave setup mode.
    setupMode->Update(QVariant(0), index - 1, QVariant(SelfTag));
}

void Valmora::slotAnswerError(QString address)
{
    Error(QStringLiteral("DE Valve: %1 No Responding").arg(address));
}

void Valmora::timeoutConn()
{
    // The groups live in other threads, so logState() is queued to run there instead of being
    // called directly.
    for (ValmoraObject *group : qAsConst(groups))
        QMetaObject::invokeMethod(group, &ValmoraObject::logState, Qt::QueuedConnection);
}

// --- Requests in the arrays -------------------------------------------------

void Valmora::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    // index is the zero-based first element written and count the length of the run, so element
    // index + k belongs to valve index + k + 1.
    if (src.toString() == SelfTag)
        return;

    if (valvesSP && name == valvesSP->text()) {
        // Reaches the valve with its next position report; one that is no
        // number never does.
        for (int k = 0; k < count; ++k) {
            const QVariant written = valvesSP->getSnglValue(index + k);
            bool ok = false;
            const float value = written.toFloat(&ok);
            // Only reports the bad value; slotValvePosition() is what holds it back. An invalid
            // variant passes without a message, and the quoted text is cut to 64 characters.
            if (written.isValid() && (!ok || std::isnan(value)))
                Error(QStringLiteral("Valmora %1: set point \"%2\" of valve %3 is not a number: it is not sent")
                          .arg(Prefix, written.toString().left(64))
                          .arg(index + k + 1));
        }
        return;
    }

    if (edgeCalibration && name == edgeCalibration->text()) {
        for (int k = 0; k < count; ++k) {
            QString host;
            QString address;
            QString version;
            valveAddress(index + k + 1, host, address);
            valveVersion(index + k + 1, version);
            // A colon in host shows that the valve was found. Only a 1 starts a calibration, so
            // writing 0 sends nothing.
            if (host.contains(QLatin1Char(':')) && intOf(edgeCalibration->getSnglValue(index + k)) == 1)
                emit signalSetEdgeCalibration(host, address, version);
        }
        return;
    }

    if (setupMode && name == setupMode->text()) {
        // Acts on a write to a single element only; one that covers two or more is ignored whole.
        if (count >= 2)
            return;
        QString host;
        QString address;
        valveAddress(index + 1, host, address);
        if (!host.contains(QLatin1Char(':')))
            return;
        // Any value other than 1, including text that is no number, turns setup mode off.
        if (intOf(setupMode->getSnglValue(index)) == 1) {
            qCDebug(lcValmora).noquote().nospace() << "Setup Mode Turnning On At: " << host << " | " << address;
            emit signalSetSetupMode(host, address, true);
        } else {
            qCDebug(lcValmora).noquote().nospace() << "Setup Mode Turnning Off At: " << host << " | " << address;
            emit signalSetSetupMode(host, address, false);
        }
        return;
    }

    if (newAddress && name == newAddress->text()) {
        for (int k = 0; k < count; ++k) {
            QString host;
            QString address;
            valveAddress(index + k + 1, host, address);
            if (!host.contains(QLatin1Char(':')))
                continue;
            const int v = intOf(newAddress->getSnglValue(index + k));
            // Keeps to what fits the two digits of an address, "D01" to "D99". It also passes over
            // 0, the resting value of the array.
            if (v < 1 || v > 99)
                continue;
            // An address in use anywhere is refused by setting the element back to 0, and nothing
            // is sent. The valve's own address counts as in use: asking D05 to become 5 is refused
            // as well.
            if (checkAdrConflict(v) == 0)
                emit signalSetAddress(host, address, v);
            else
                newAddress->Update(QVariant(0), index + k, QVariant(SelfTag));
        }
    }
}
