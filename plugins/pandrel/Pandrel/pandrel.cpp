#include "pandrel.h"
#include "clientinstance.h"
#include "pandrelspur.h"
#include "parameterlines.h"
#include "peeraccess.h"

Pandrel::Pandrel(QObject *parent) : PluginClass(parent), m_status(QStringLiteral("Pandrel"), lcPandrel()) {}

Pandrel::~Pandrel()
{
    const QList<PandrelSpur *> open = spurs.values();
    spurs.clear();
    qDeleteAll(open);
}

void Pandrel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // Only a start that fails and a line no setting takes write into "Errors".
    const tarn::ParameterLines lines(Arguments);
    static const QStringList keys{QStringLiteral("PREFIX"), QStringLiteral("PORT")};
    m_status.unknownSettings(InstanceName, lines.unknownLines(keys + tarn::PeerAccess::settingKeys()));
    const QString prefix =
        lines.text(QStringLiteral("PREFIX"), InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    // A setting that cannot work stops the instance here, told in "Errors":
    // it never serves on another port or address than the one configured.
    const tarn::NumberSetting port =
        lines.number(QStringLiteral("PORT"), DefaultPort, 0, 65535, QStringLiteral("a port number"));
    if (!port.valid) {
        m_status.failStart(this, UniqueID, m_status.labelNotStarted(InstanceName, port.fault));
        return;
    }
    const tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
    auto *spur = new PandrelSpur(quint16(port.value), prefix, this, this, access, m_status.label(InstanceName));
    if (!spur->isListening()) {
        const QString why = spur->errorString();
        delete spur;
        m_status.failStart(this, UniqueID, m_status.labelNotStarted(InstanceName, why));
        return;
    }
    spurs.insert(UniqueID, spur);
}

void Pandrel::unload(int UniqueID)
{
    delete spurs.take(UniqueID);
}

const QString Pandrel::RequestLocalPluginDesc()
{
    return tr("Pandrel Plugin");
}

void Pandrel::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}
