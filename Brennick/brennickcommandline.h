#pragma once
// Brennick's command line, each argument examined in order: "-c <dir>" or
// "-c<dir>" names the settings folder; an argument that begins with
// "-d" ends the program (status 0) once all arguments are examined; every
// other argument is ignored.
#include <QString>
#include <QStringList>

struct BrennickCommandLine
{
    bool end = false;        // an argument began with "-d"
    bool settingsGiven = false; // "-c" was given, also without a folder after it
    QString settingsPath;    // the last settings folder given, as typed

    // Reads the arguments (without the program name); the settings folder is
    // only recorded (main hands it to Definitions::UseSettingFolder).
    static BrennickCommandLine read(const QStringList &arguments);
};
