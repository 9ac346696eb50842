#include "zevedadi.h"
#include "zevedadilog.h"
#include "zevedadiobject.h"

#include "smath.h"
#include "statusreport.h"

ZevedAdi::ZevedAdi() : PluginClass(nullptr) {}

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
    tarn::reportMessage(QStringLiteral("Zevedadi Started"), lcZevedAdi());

    QString prefix = InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName;
    prefix = algo::smath::DefaultValue(QStringLiteral("PREFIX"), Arguments, prefix, true).toString();
    const QString address = algo::smath::DefaultValue(QStringLiteral("ADDRESS"), Arguments, QStringLiteral("01"), true).toString();

    QStringList modules;
    for (const QVariant &line : Arguments) {
        const QString text = line.toString();
        if (text.contains(QLatin1Char(':')))
            modules << text;
    }
    delete spurs.take(UniqueID);
    if (modules.isEmpty()) {
        tarn::reportError(QStringLiteral("Zevedadi %1: no module line (host:port): the instance is not started")
                              .arg(prefix),
                          lcZevedAdi());
        setStartFailed(UniqueID);
        return;
    }
    // One module an instance: the earlier lines are not connected, so that
    // nothing of them runs on after unload.
    for (int i = 0; i < modules.size() - 1; ++i) {
        tarn::reportAlarm(QStringLiteral("Zevedadi %1: module line \"%2\" is not connected, "
                                         "an instance serves one module (the last line, \"%3\")")
                              .arg(prefix, modules.at(i), modules.last()),
                          lcZevedAdi());
    }
    const QString line = modules.last();
    const int colon = line.indexOf(QLatin1Char(':'));
    const QString host = line.left(colon).trimmed();
    const QString port = line.mid(colon + 1).trimmed();
    bool ok = false;
    const int number = port.toInt(&ok);
    // Such a line would dial port 0, or a port cut to 16 bits: another
    // device than the one meant.
    if (!ok || number < 1 || number > 65535) {
        tarn::reportError(QStringLiteral("Zevedadi %1: module line \"%2\" has no valid port (a number from 1 to "
                                         "65535): the instance is not started")
                              .arg(prefix, line),
                          lcZevedAdi());
        setStartFailed(UniqueID);
        return;
    }
    if (host.isEmpty()) {
        tarn::reportError(QStringLiteral("Zevedadi %1: module line \"%2\" has no host: the instance is not started")
                              .arg(prefix, line),
                          lcZevedAdi());
        setStartFailed(UniqueID);
        return;
    }

    spurs.insert(UniqueID, new ZevedAdiObject(prefix, host, port, address));
}

void ZevedAdi::unload(int UniqueID)
{
    delete spurs.take(UniqueID);
}
