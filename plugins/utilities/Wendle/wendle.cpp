/*
 * Keeps one row of pulse channels for each running instance. load turns the parameter lines into a
 * base name and a channel count, hands both to a new ProcessThread and files it in spurs under the
 * unique id; unload takes it out by that id and deletes it. Status texts go through m_status.
 */
#include "wendle.h"
#include "parameterlines.h"
#include "processthread.h"
#include "wendlelog.h"

#include <climits>

Q_LOGGING_CATEGORY(lcWendle, "tarn.wendle")

Wendle::Wendle() : m_status(QStringLiteral("Wendle"), lcWendle()) {}

Wendle::~Wendle()
{
    // unload removes entries from spurs, so the loop walks a separate list of the ids.
    const QList<int> ids = spurs.keys();
    for (int id : ids)
        unload(id);
}

const QString Wendle::RequestLocalPluginDesc()
{
    return tr("General Tamrick Equipment");
}

void Wendle::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Wendle::Alarm(const QString &text)
{
    m_status.alarm(text);
}

void Wendle::Error(const QString &text)
{
    m_status.error(text);
}

void Wendle::Message(const QString &text)
{
    m_status.message(text);
}

void Wendle::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    if (spurs.contains(UniqueID)) {
        Error(QStringLiteral("Wendle: instance \"%1\" already runs").arg(InstanceName));
        return;
    }

    const tarn::ParameterLines lines(Arguments);
    static const QStringList keys{QStringLiteral("PREFIX"), QStringLiteral("NAME"), QStringLiteral("COUNT")};
    m_status.unknownSettings(InstanceName, lines.unknownLines(keys));
    // Without parameter lines, instance "line1" gets the base name "line1WENDLE" and an unnamed
    // one "oppsWENDLE".
    const QString prefix =
        lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    const QString name = lines.text(QStringLiteral("NAME"), QStringLiteral("WENDLE"));
    const tarn::NumberSetting count = lines.number(QStringLiteral("COUNT"), DefaultCount, 0, INT_MAX);
    if (!count.valid)
        Error(QStringLiteral("Wendle: COUNT \"%1\" of instance \"%2\" is no number of channels; no channel is made")
                  .arg(count.text, InstanceName));

    // A bad COUNT still makes a row, with 0 channels, so the id stays taken and unload finds it.
    spurs.insert(UniqueID, new ProcessThread(count.valid ? int(count.value) : 0, prefix + name, this));
    Message(QStringLiteral("Wendle plugin started"));
}

void Wendle::unload(int UniqueID)
{
    // take yields null for an unknown id, so a second unload does nothing.
    ProcessThread *row = spurs.take(UniqueID);
    if (!row)
        return;
    delete row;
}
