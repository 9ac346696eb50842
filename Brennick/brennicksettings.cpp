/*
 * Moves the settings held in memory to and from an INI file: reading takes each key with the
 * member's current value as the fallback, and writing puts the same nine keys back under the same
 * names, so a key added on one side belongs on the other too.
 */
#include "brennicksettings.h"
#include "checkedsettings.h"
#include "privatefile.h"

#include <QSettings>

// Constant-initialised, so both pointers are set before any static object whose default member
// initialisers use them is constructed.
const char *const BrennickSettings::DefaultDatabaseIP = "192.168.1.50";
const char *const BrennickSettings::DefaultQnxPeer = "192.168.0.1:5050";

void BrennickSettings::read(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    databaseIP = settings.value(QStringLiteral("databaseIP"), databaseIP).toString();
    databasePort = settings.value(QStringLiteral("databasePort"), databasePort).toString();
    databaseName = settings.value(QStringLiteral("databaseName"), databaseName).toString();
    databaseUser = settings.value(QStringLiteral("databaseUser"), databaseUser).toString();
    databasePasswd = settings.value(QStringLiteral("databasePasswd"), databasePasswd).toString();
    databaseType = settings.value(QStringLiteral("databaseType"), databaseType).toString();
    peers = settings.value(QStringLiteral("peers"), peers).toStringList();
    qpeers = settings.value(QStringLiteral("qpeers"), qpeers).toStringList();
    deleteOldData = settings.value(QStringLiteral("deleteOldData"), deleteOldData).toBool();
}

bool BrennickSettings::write(const QString &path) const
{
    // The file has to exist with its restricted permissions before the password goes into it; if
    // that fails, no key is written.
    if (!PrivateFile::create(path))
        return false;
    tarn::CheckedSettings settings(path);
    // Keys outside this list are not touched here; storedKeysWin() checks that a foreign key
    // survives a write.
    settings.setValue(QStringLiteral("databaseIP"), databaseIP);
    settings.setValue(QStringLiteral("databasePort"), databasePort);
    settings.setValue(QStringLiteral("databaseName"), databaseName);
    settings.setValue(QStringLiteral("databaseUser"), databaseUser);
    settings.setValue(QStringLiteral("databasePasswd"), databasePasswd);
    settings.setValue(QStringLiteral("databaseType"), databaseType);
    settings.setValue(QStringLiteral("peers"), peers);
    settings.setValue(QStringLiteral("qpeers"), qpeers);
    settings.setValue(QStringLiteral("deleteOldData"), deleteOldData);
    return settings.saveOrReport();
}
