/*
 * Turns the parameter lines of one plugin instance into one running ZevedAdiObject. load() reads
 * prefix and address, collects the lines with a colon as module lines, checks the last of them
 * and, if host and port hold, creates the object and files it in spurs under the instance's
 * UniqueID. The map owns the objects: load() on an id already present, unload() and the destructor
 * delete them. A failed check is reported through m_status and leaves no entry for that id.
 */
#include "zevedadi.h"
#include "zevedadilog.h"
#include "zevedadiobject.h"

#include "parameterlines.h"

ZevedAdi::ZevedAdi() : PluginClass(nullptr), m_status(QStringLiteral("Zevedadi"), lcZevedAdi()) {}

ZevedAdi::~ZevedAdi()
{
    qDeleteAll(spurs);
    spurs.clear();
}

const QString ZevedAdi::RequestLocalPluginDesc()
{
    return tr("General ZevedAdi Connects to QNX Drom Zevedadi Equipment");
}

void ZevedAdi::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    m_status.message(QStringLiteral("Zevedadi Started"));

    const tarn::ParameterLines lines(Arguments);
    const QString prefix =
        lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    const QString address = lines.text(QStringLiteral("ADDRESS"), QStringLiteral("01"));
    // The texts name the instance by its prefix.
    const QString label = m_status.label(prefix);
    // Module lines are known by their colon.
    static const QStringList keys{QStringLiteral("PREFIX"), QStringLiteral("ADDRESS")};
    m_status.unknownSettings(InstanceName, lines.unknownLines(keys, {}, [](const tarn::ParameterLine &line) {
        return line.text().contains(QLatin1Char(':'));
    }));

    QStringList modules;
    for (const QVariant &line : Arguments) {
        const QString text = line.toString();
        if (text.contains(QLatin1Char(':')))
            modules << text;
    }
    // Comes before the checks, so that a second load() with the same id ends the earlier module
    // even when the new lines are refused. take() gives null for an unknown id, and deleting null
    // does nothing.
    delete spurs.take(UniqueID);
    if (modules.isEmpty()) {
        m_status.failStart(this, UniqueID,
                           QStringLiteral("%1: no module line (host:port): the instance is not started").arg(label));
        return;
    }
    // One module an instance: the earlier lines are not connected, so that
    // nothing of them runs on after unload.
    for (int i = 0; i < modules.size() - 1; ++i) {
        m_status.alarm(QStringLiteral("%1: module line \"%2\" is not connected, an instance serves one module (the "
                                      "last line, \"%3\")")
                           .arg(label, modules.at(i), modules.last()));
    }
    const QString line = modules.last();
    // The first colon splits the line: "io1 : 10001" gives host "io1" and port "10001" after
    // trimming. With two colons the second stays in the port text.
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString host = line.left(colon).trimmed();
    const QString port = line.mid(colon + 1).trimmed();
    qlonglong number = 0;
    // Such a line would dial port 0, or a port cut to 16 bits: another
    // device than the one meant.
    if (!tarn::ParameterLines::wholeNumber(port, 1, 65535, &number)) {
        m_status.failStart(this, UniqueID,
                           QStringLiteral("%1: module line \"%2\" has no valid port (a number from 1 to 65535): the "
                                          "instance is not started")
                               .arg(label, line));
        return;
    }
    if (host.isEmpty()) {
        m_status.failStart(
            this, UniqueID,
            QStringLiteral("%1: module line \"%2\" has no host: the instance is not started").arg(label, line));
        return;
    }

    auto *module = new ZevedAdiObject(prefix, host, port, address);
    module->tellOutages(m_status, InstanceName);
    spurs.insert(UniqueID, module);
}

void ZevedAdi::unload(int UniqueID)
{
    delete spurs.take(UniqueID);
}
