#pragma once
#include <QString>
#include <QStringList>
#include <QTime>

// The keys of the browser's settings file that a window reads at its start
// and writes back after a change in its dialogs: the trend store's
// connection, the peer lists and the MIS report times. Each read and each
// write opens the file anew.
struct WindowSettings
{
    QString databaseIP;
    QString databasePort;
    QString databaseName;
    QString databaseUser;
    QString databasePasswd;
    QString databaseType;
    QStringList peers;
    QStringList qpeers;
    QTime misDayStrTime;
    QTime misShift1StrTime;
    bool mistwoShiftPerDay = false;
    QString misDbName;

    // Absent keys take their defaults; the peer lists keep the values held.
    void read();
    // Writes every key of this set.
    void save() const;
};
