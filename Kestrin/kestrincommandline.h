#pragma once
// Kestrin's command line, each argument examined in order: "-p <name>" or
// "-p<name>" names the project whose settings are edited; "-c <dir>" or
// "-c<dir>" names the settings folder; an argument that begins with
// "-h" or "--help" asks for the usage text (nothing after it is examined);
// every other argument is ignored.
#include <QString>
#include <QStringList>

struct KestrinCommandLine
{
    QString project = QStringLiteral("vantrel");
    bool help = false;
    // A project name that is no plain file name ("/", "..", control
    // characters): it would name another project's file.
    bool projectRefused = false;
    bool settingsGiven = false;    // "-c" was given, also without a folder after it
    QString settingsPath;          // the last settings folder given, as typed

    // Reads the arguments (without the program name); the settings folder is
    // only recorded (main hands it to Definitions::UseSettingFolder).
    static KestrinCommandLine read(const QStringList &arguments);

    // The usage text, its four lines each ended by a newline.
    static QString usage();
};
