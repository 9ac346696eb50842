#pragma once
// Brennick's command line, each argument examined in order: "-c <dir>" or
// "-c<dir>" replaces the settings directory; an argument that begins with
// "-d" ends the program (status 0) once all arguments are examined; every
// other argument is ignored.
#include <QString>
#include <QStringList>

struct BrennickCommandLine
{
    bool end = false;        // an argument began with "-d"
    QString settingsPath;    // the last settings directory given, empty if none
    bool settingsRefused = false; // a settings directory Definitions refused

    // Reads the arguments (without the program name); a settings directory
    // goes to Definitions at once.
    static BrennickCommandLine read(const QStringList &arguments);
};
