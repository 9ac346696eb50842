/*
 * Copies a window's settings between the fields of the struct and the settings file, one key per
 * field. read() gives a fallback for a key that is absent, and save() writes the fields back as
 * they stand. The two methods share nothing but the key strings, so a key renamed in one has to be
 * renamed in the other, or the saved value is no longer found. Values are converted on reading,
 * not checked.
 */
#include "windowsettings.h"

#include "browsersettings.h"

namespace {
// Wrapped in QLatin1String where it is used, so the text has to stay within Latin-1.
const char *DefaultDatabaseHost = "192.168.1.10";
}

void WindowSettings::read()
{
    BrowserSettings settings;
    databaseIP = settings->value(QStringLiteral("databaseIP"), QLatin1String(DefaultDatabaseHost)).toString();
    // The port is held as text, so a value that is no number passes through here unchanged.
    databasePort = settings->value(QStringLiteral("databasePort"), QStringLiteral("5432")).toString();
    databaseName = settings->value(QStringLiteral("databaseName"), QStringLiteral("talvorin")).toString();
    databaseUser = settings->value(QStringLiteral("databaseUser"), QStringLiteral("talvorin")).toString();
    // No built-in password: the deployment supplies it in the settings file.
    databasePasswd = settings->value(QStringLiteral("databasePasswd"), QString()).toString();
    databaseType = settings->value(QStringLiteral("databaseType"), QStringLiteral("QPSQL")).toString();
    // The list already held serves as the fallback: peers set before read() survive when the key
    // is absent, but are replaced when it is present.
    peers = settings->value(QStringLiteral("peers"), peers).toStringList();
    qpeers = settings->value(QStringLiteral("qpeers"), qpeers).toStringList();
    // The pattern "h:m" accepts single digits, so "6:0" parses to 06:00, the fallback for both the
    // day and the first shift.
    const QTime six = QTime::fromString(QStringLiteral("6:0"), QStringLiteral("h:m"));
    misDayStrTime = settings->value(QStringLiteral("misDayStart"), six).toTime();
    misShift1StrTime = settings->value(QStringLiteral("misShift1Start"), six).toTime();
    mistwoShiftPerDay = settings->value(QStringLiteral("mistwoShiftPerDay"), false).toBool();
    misDbName = settings->value(QStringLiteral("misDbName"), QStringLiteral("mis")).toString();
}

void WindowSettings::save() const
{
    BrowserSettings settings;
    settings->setValue(QStringLiteral("databaseIP"), databaseIP);
    settings->setValue(QStringLiteral("databasePort"), databasePort);
    settings->setValue(QStringLiteral("databaseName"), databaseName);
    settings->setValue(QStringLiteral("databaseUser"), databaseUser);
    settings->setValue(QStringLiteral("databasePasswd"), databasePasswd);
    settings->setValue(QStringLiteral("databaseType"), databaseType);
    settings->setValue(QStringLiteral("peers"), peers);
    settings->setValue(QStringLiteral("qpeers"), qpeers);
    // The key is "misDayStart" although the field is misDayStrTime; the shift time below differs
    // in the same way. The keys must match those in read().
    settings->setValue(QStringLiteral("misDayStart"), misDayStrTime);
    settings->setValue(QStringLiteral("misShift1Start"), misShift1StrTime);
    settings->setValue(QStringLiteral("mistwoShiftPerDay"), mistwoShiftPerDay);
    settings->setValue(QStringLiteral("misDbName"), misDbName);
}
