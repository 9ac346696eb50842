/*
 * Runs one colour instrument for the host. load() splits the first parameter line into address,
 * instrument port and local port and makes a ColorDevice from them; unload() deletes it. m_rule
 * ties the device to the instance that made it, so load() claims it before making anything and
 * gives it back when the line is unusable. Problems go out through m_status, which also serves
 * Alarm(), Error() and Message().
 */
#include "brisquel.h"
#include "brisquellog.h"
#include "colordevice.h"
#include "memoryheap.h"
#include "parameterlines.h"

#include <QRegularExpression>
#include <QStringList>

Q_LOGGING_CATEGORY(lcBrisquel, "tarn.brisquel")

Brisquel::Brisquel() : m_status(QStringLiteral("Brisquel"), lcBrisquel()) {}

Brisquel::~Brisquel()
{
    unload(id);
    ReleasePlugin(id);
}

const QString Brisquel::RequestLocalPluginDesc()
{
    return tr("Brisquel Connects to QNX Drom Scanning Equipment");
}

void Brisquel::ReleasePlugin()
{
}

void Brisquel::ReleasePlugin(int UniqueID)
{
    Q_UNUSED(UniqueID)
}

void Brisquel::Alarm(QString txt)
{
    m_status.alarm(txt);
}

void Brisquel::Error(QString txt)
{
    m_status.error(txt);
}

void Brisquel::Message(QString txt)
{
    m_status.message(txt);
}

void Brisquel::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    id = UniqueID;
    // Written twice: listeners of "Messages" have always seen two starts.
    Message(QStringLiteral("Brisquel Started"));
    Message(QStringLiteral("Brisquel Started"));

    const QString prefixDefault = (InstanceName.isEmpty() || InstanceName.toUpper() == QLatin1String("NULL"))
                                      ? QStringLiteral("brisquel")
                                      : InstanceName;
    const QString prefix = tarn::ParameterLines(Arguments).text(QStringLiteral("brisquel"), prefixDefault);
    // The first line is the instrument's; the others are settings by key.
    m_status.unknownSettings(InstanceName, tarn::ParameterLines(MemoryHeap::toQStringList(Arguments).mid(1))
                                               .unknownLines({QStringLiteral("brisquel")}));

    // Claimed before the line is looked at, so a refused instance returns with the running device
    // and its pointer untouched.
    if (!m_rule.claim(UniqueID, InstanceName)) {
        m_status.failStart(this, UniqueID, m_rule.refusal(InstanceName));
        return;
    }
    static const QRegularExpression separators(QStringLiteral("[;,:]"));
    const QString first = Arguments.isEmpty() ? QString() : Arguments.at(0).toString();
    // Empty parts count: "host;;5001" has three parts, gets past the check below, and its empty
    // port becomes 0.
    QStringList parts = first.split(separators);
    if (Arguments.isEmpty() || parts.size() != 3) {
        // Without this the claim would stay with an instance that has no device, and a corrected
        // load could be refused.
        m_rule.release(UniqueID);
        m_status.failStart(this, UniqueID,
                           m_status.aboutInstance(InstanceName,
                                                  QStringLiteral("the first parameter line \"%1\" is no "
                                                                 "\"address;instrument port;local port\"; no "
                                                                 "instrument is served")
                                                      .arg(first)));
        return;
    }
    for (QString &part : parts)
        part = part.trimmed();
    const int localPort = int(parts.at(2).toUInt());
    // toUInt() gives 0 for text that is no number, so "abc" ends up as port 0 and fails the range
    // test below.
    const int remotePort = int(parts.at(1).toUInt());
    colorDevice = new ColorDevice(prefix, localPort, parts.at(0), remotePort);
    colorDevice->tellOutages(m_status, InstanceName);
    // Neither error undoes the start: the device and the claim stay until unload(), so the
    // instance still has to be unloaded.
    if (!colorDevice->isUsable())
        Error(m_status.aboutInstance(InstanceName,
                                     colorDevice->linkError() + QStringLiteral("; nothing is sent to the instrument")));
    else if (remotePort <= 0 || remotePort > 65535)
        Error(m_status.aboutInstance(InstanceName, QStringLiteral("the instrument port \"%1\" is no port number; "
                                                                  "nothing reaches the instrument")
                                                       .arg(parts.at(1))));
}

void Brisquel::unload(int UniqueID)
{
    // A refused instance leaves the running device alone.
    if (!m_rule.holds(UniqueID))
        return;
    delete colorDevice;
    colorDevice = nullptr;
    m_rule.release(UniqueID);
}
