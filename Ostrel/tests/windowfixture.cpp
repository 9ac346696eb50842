/*
 * Gives window tests a settings folder of their own and reads and writes the host's settings
 * there. Opening a window, stored() and store() all go through settingsFile(), so whichever comes
 * first sets up the folder.
 */
#include "windowfixture.h"
#include "definitions.h"
#include "subscription.h"
#include "tempdir.h"

namespace windowfixture {

QString settingsFile()
{
    static tarntest::TempDir dir;
    // Runs once, after dir exists, because local statics are initialised in order. The folder and
    // project name must be set before GetApplicationPath is asked for the path.
    static const bool ready = [] {
        Definitions::SetSettingPathName(dir.path());
        Definitions::SetConfigProjectName(QStringLiteral("Ostrel"));
        QSettings settings(Definitions::GetApplicationPath(QStringLiteral("Ostrel")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("peerPort"), 0);
        return true;
    }();
    Q_UNUSED(ready)
    return Definitions::GetApplicationPath(QStringLiteral("Ostrel"));
}

std::unique_ptr<OstrelMainWindow> open(bool initialize)
{
    settingsFile();
    return std::make_unique<OstrelMainWindow>(initialize, QStringLiteral("Ostrel"));
}

StatusNames::StatusNames()
{
    for (const char *name : {"Alarms", "Errors", "Messages", "ShiftNotes"})
        m_names.emplace_back(std::make_unique<Subscription>(QString::fromLatin1(name)));
}

// Defined here because the header only declares Subscription, and unique_ptr needs the full type
// to delete it.
StatusNames::~StatusNames() = default;

QVariant stored(const QString &key)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    return settings.value(key);
}

void store(const QString &key, const QVariant &value)
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.setValue(key, value);
}

} // namespace windowfixture
