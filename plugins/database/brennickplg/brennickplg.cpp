/*
 * Turns an instance's parameter lines into a running trend recorder and, when GUI asks for it and
 * windows are allowed, a window wired to it. The window is made in preload and the recorder in
 * load, which joins the two if a window stands under the same UniqueID, so preload has to come
 * first. Settings missing from the lines fall back to defaults worked out here. The recorder ends
 * in unload and the window in ReleaseInstance, independently of each other. The recorders share
 * one parent object and write through the plugin's m_status, which therefore has to outlive them.
 */
#include "brennickplg.h"
#include "brennickplgspur.h"
#include "brennickplugin.h"

#include "definitions.h"
#include "parameterlines.h"
#include "windowsupport.h"

#include <QMutexLocker>
#include <QSettings>

namespace {

// The text of a parameter line; an empty or missing line gives the default.
QString parameter(const tarn::ParameterLines &lines, const char *key, const QString &fallback)
{
    const QString text = lines.text(QLatin1String(key));
    return text.isEmpty() ? fallback : text;
}

} // namespace

BrennickPlg::BrennickPlg() : PluginClass(nullptr), m_status(QStringLiteral("BrennickPlg"), lcBrennickPlg()) {}

BrennickPlg::~BrennickPlg()
{
    // The recorders go with their holder, before the status they write through.
    delete m_recorders;
}

QStringList BrennickPlg::settingKeys()
{
    return {QStringLiteral("GUI"),  QStringLiteral("PREFIX"),   QStringLiteral("TYPE"),
            QStringLiteral("PORT"), QStringLiteral("IP"),       QStringLiteral("NAME"),
            QStringLiteral("USER"), QStringLiteral("PASSWORD"), QStringLiteral("DELETEOLD")};
}

bool BrennickPlg::flag(const QString &text)
{
    // Blanks and case do not count: " FALSE " is trimmed, matches "false" and gives false. Only
    // these exact texts switch a flag off, so "no" and "00" both give true.
    const QString t = text.trimmed();
    return !t.isEmpty() && t != QLatin1String("0") && t.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

QString BrennickPlg::defaultIp()
{
    return QStringLiteral("192.168.1.50");
}

QString BrennickPlg::defaultPassword()
{
    // Without a settings path there is no file to ask, and the answer is empty just as for an
    // unset key.
    const QString path = Definitions::GetApplicationPath(Definitions::GetApplicationName());
    if (path.isEmpty())
        return QString();
    return QSettings(path, QSettings::IniFormat).value(QStringLiteral("BrennickPlg/DefaultPassword")).toString();
}

const QString BrennickPlg::RequestLocalPluginDesc()
{
    return tr("General BrennickPlg");
}

QObject *BrennickPlg::recorder(int UniqueID) const
{
    // No lock is taken here: classLock covers the windows, not dbases.
    return dbases.value(UniqueID, nullptr);
}

QWidget *BrennickPlg::window(int UniqueID)
{
    QMutexLocker locker(&classLock);
    return swindow.value(UniqueID, nullptr);
}

void BrennickPlg::preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    // A missing GUI line yields an empty text, which flag() reads as false, so an instance has no
    // window unless it asks for one.
    Q_UNUSED(InstanceName)
    Q_UNUSED(pluginName)
    if (!flag(parameter(tarn::ParameterLines(Arguments), "GUI", QString())))
        return;
    // Without a widget application (service mode) the recorder runs alone.
    if (!tarn::windowAllowed(QStringLiteral("BrennickPlg")))
        return;
    auto *window = new BrennickPlugin;
    window->setWindowTitle(QStringLiteral("BrennickPlugin %1").arg(UniqueID));
    {
        // A second preload under the same UniqueID replaces the window. The older one is deleted
        // later, from the event loop, so that events it is still handling can finish.
        QMutexLocker locker(&classLock);
        if (BrennickPlugin *older = swindow.value(UniqueID, nullptr))
            older->deleteLater();
        swindow.insert(UniqueID, window);
    }
    window->show();
}

void BrennickPlg::load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments)
{
    Q_UNUSED(pluginName)
    // Told when no instance runs, as the first of a run of instances.
    if (!m_recorders) {
        // Made before the recorder below, which takes it as its parent. A null m_recorders also
        // stands for "nothing loaded", so the start message comes once per run of instances and
        // again after the last unload.
        m_recorders = new QObject;
        m_status.message(QStringLiteral("BrennickPlg Started"));
    }

    const tarn::ParameterLines lines(Arguments);
    m_status.unknownSettings(InstanceName, lines.unknownLines(settingKeys()));
    const QString prefix =
        parameter(lines, "PREFIX", InstanceName.isEmpty() ? QStringLiteral("opps") : InstanceName);
    const QString typeText = parameter(lines, "TYPE", QStringLiteral("postgres"));
    // The type has to be settled before the port, whose default depends on it: TYPE=mysql without
    // a PORT line dials 3306, while no TYPE line at all means postgres and 5432.
    const SQLBase::dbtype type = BrennickPlgSpur::backendFor(typeText);
    const QString port = parameter(lines, "PORT", BrennickPlgSpur::defaultPort(type));
    const QString ip = parameter(lines, "IP", defaultIp());
    const QString name = parameter(lines, "NAME", QStringLiteral("talvorin"));
    const QString password = parameter(lines, "PASSWORD", defaultPassword());
    const QString user = parameter(lines, "USER", QStringLiteral("talvorin"));
    const QString deleteOld = parameter(lines, "DELETEOLD", QStringLiteral("false"));

    // The recorder names itself in its error messages by this text; an unnamed instance with
    // UniqueID 7 appears there as "7".
    const QString instance = InstanceName.isEmpty() ? QString::number(UniqueID) : InstanceName;
    auto *spur = new BrennickPlgSpur(type, m_status, flag(deleteOld), m_recorders, instance);
    // Open and take up every recorded name before load returns.
    spur->SlotOpenDatabase(ip, port, name, user, password);
    dbases.insert(UniqueID, spur);

    {
        // No window is the normal case without GUI or in service mode; the recorder then simply
        // stays unconnected.
        QMutexLocker locker(&classLock);
        if (BrennickPlugin *window = swindow.value(UniqueID, nullptr))
            connectWindow(window, spur);
    }

    // All values go into one arg() call, which fills the places in a single pass. Chained calls
    // would take a "%1" inside a database or user name for a place of their own.
    m_status.message(QStringLiteral("Brennickplg  Prefix=%1  TYPE=%2  IP=%3  PORT=%4  NAME=%5 PASSWORD=%6  USER=%7 "
                                    "DELETEOLD=%8")
                         .arg(prefix, typeText, ip, port, name, QStringLiteral("********"), user, deleteOld));
}

void BrennickPlg::connectWindow(BrennickPlugin *window, BrennickPlgSpur *recorder)
{
    // Queued delivery lets a click in the window return before the recorder starts on its database
    // work, and lets the window handle an answer only after the recorder's slot is done.
    const auto queued = Qt::QueuedConnection;
    connect(recorder, &BrennickPlgSpur::SigSqlAdded, window, &BrennickPlugin::SlotSqlAdded, queued);
    connect(recorder, &BrennickPlgSpur::SigSqlRemoved, window, &BrennickPlugin::SlotSqlRemoved, queued);
    connect(window, &BrennickPlugin::SigAddSqlSub, recorder, &BrennickPlgSpur::SlotAddSqlSub, queued);
    connect(window, &BrennickPlugin::SigScratchSqlSub, recorder, &BrennickPlgSpur::SlotScratchSqlSub, queued);
    connect(window, &BrennickPlugin::SiglRequestAllTarcking, recorder, &BrennickPlgSpur::SlotlRequestAllTarcking,
            queued);
    connect(window, &BrennickPlugin::SigtRequestLastData, recorder, &BrennickPlgSpur::SlotRequestLastData, queued);
    connect(window, &BrennickPlugin::SigtRequestDataToCSV, recorder, &BrennickPlgSpur::SlotRequestDataToCSV, queued);
    connect(window, &BrennickPlugin::SigScratchDB, recorder, &BrennickPlgSpur::SlotScratchDB, queued);
    connect(recorder, &BrennickPlgSpur::SigRequestLastData, window, &BrennickPlugin::SlotRequestLastData, queued);
    // The names were announced while the store opened, before any
    // connection existed: announce them again for the window's list.
    recorder->SlotlRequestAllTarcking();
    connect(window, &BrennickPlugin::SigRequestProperties, recorder, &BrennickPlgSpur::SlotRequestProperties, queued);
    connect(window, &BrennickPlugin::SigChangeProperties, recorder, &BrennickPlgSpur::SlotChangeProperties, queued);
    connect(window, &BrennickPlugin::SigSaveSkelton, recorder, &BrennickPlgSpur::SlotSaveSkelton, queued);
    connect(window, &BrennickPlugin::SigLoadSkelton, recorder, &BrennickPlgSpur::SlotLoadSkelton, queued);
    connect(recorder, &BrennickPlgSpur::SigProperties, window, &BrennickPlugin::SlotProperties, queued);
}

void BrennickPlg::unload(int UniqueID)
{
    // An unknown UniqueID takes nothing out, but the check for an empty table still runs. The
    // recorder is deleted later, unless it was the last one: then deleting the parent below
    // destroys it at once, and Qt drops the pending deletion.
    if (BrennickPlgSpur *spur = dbases.take(UniqueID))
        spur->deleteLater();
    if (dbases.isEmpty()) {
        delete m_recorders; // and with it every recorder left
        m_recorders = nullptr;
    }
}

void BrennickPlg::ReleaseInstance(int UniqueID)
{
    // The window's connections end with it, so it can go before or after the recorder without
    // either calling into a deleted object.
    QMutexLocker locker(&classLock);
    if (BrennickPlugin *window = swindow.take(UniqueID))
        window->deleteLater();
}
