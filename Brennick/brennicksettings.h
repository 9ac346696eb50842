#pragma once
// The keys of Brennick's own settings file (project "Brennick"), with the
// values a missing key reads as. The database keys are only kept: read at
// start and written back by every save; recording plugins take their
// database from their own parameter lines.
#include <QString>
#include <QStringList>

struct BrennickSettings
{
    // Installation values (see docs/brennick.md).
    static const char *const DefaultDatabaseIP;
    static const char *const DefaultQnxPeer;

    QString databaseIP = QString::fromLatin1(DefaultDatabaseIP);
    QString databasePort = QStringLiteral("3306");
    QString databaseName = QStringLiteral("talvorin");
    QString databaseUser = QStringLiteral("talvorin");
    // No password lives in the program: the deployment writes it.
    QString databasePasswd;
    QString databaseType = QStringLiteral("QMYSQL");
    QStringList peers;
    QStringList qpeers{QString::fromLatin1(DefaultQnxPeer)};
    bool deleteOldData = true;

    // Reads every key of the file at path; a missing key keeps the value held.
    void read(const QString &path);
    // Writes the database keys, "peers", "qpeers" and "deleteOldData"; the
    // file is made owner-only when it does not exist yet. False when the
    // file could not be written.
    bool write(const QString &path) const;
};
