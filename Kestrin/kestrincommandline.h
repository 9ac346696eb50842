#pragma once
// Kestrin's command line, each argument examined in order: "-p <name>" or
// "-p<name>" names the project whose settings are edited; "-c <dir>" or
// "-c<dir>" replaces the settings directory; an argument that begins with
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
    QString settingsPath;          // the last settings directory given
    bool settingsRefused = false;  // refused by Definitions

    // Reads the arguments (without the program name); a settings directory
    // goes to Definitions at once.
    static KestrinCommandLine read(const QStringList &arguments);

    // The usage text, its four lines each ended by a newline.
    static QString usage();
};
