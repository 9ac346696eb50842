#pragma once
#include "platform_global.h"

#include <QString>

// Where a program keeps its settings: one INI file per project name inside
// one settings directory ("<home>/config" unless the option "-c" replaced
// it). Names and directories that would put a settings file anywhere but
// directly inside that directory are refused.
class PLATFORM_EXPORT Definitions
{
public:
    // The project name from which the settings file is named. Refused (false,
    // the name stays as it was) when it is no plain file name: empty, "." or
    // "..", or holding a path separator or a control character.
    static bool SetConfigProjectName(QString name);
    // The project name; the application's name until one is set.
    static QString GetApplicationName();
    // Path of the INI settings file of that project; empty for a refused name.
    static QString GetApplicationPath(QString name);
    // The settings directory, which is also where a program keeps its own files.
    static QString GetJustApplicationPath();
    // Replaces the settings directory. Refused (false, the directory stays as
    // it was) for an empty path, the root directory or a path that climbs
    // with "..".
    static bool SetSettingPathName(QString path);
    // The option "-c" of a program, one rule for every program that takes
    // it. typed is the folder as given on the command line: a relative
    // folder is taken from the working folder and the path is cleaned before
    // SetSettingPathName sees it, so "-c ../cfg" names the folder "cfg" beside
    // the working folder. With make, a folder that does not exist is made.
    // Returns an empty text when the folder is now the settings directory;
    // otherwise a text naming the folder and why it cannot be used (nothing
    // given, the root directory, not a folder, cannot be made), and the
    // settings directory stays as it was. A program given "-c" then ends with
    // that text on standard error and a non-zero status: it never falls back
    // on the default settings directory.
    static QString UseSettingFolder(const QString &typed, bool make);
    // Removes the lock files of settings files in dir ("<name>.ini.lock")
    // whose owning process is gone. A lock held by a running process stays.
    // Returns the number of lock files removed.
    static int CleanLockedInis(QString dir);

    // Whether name may name a settings file inside the settings directory.
    static bool isPlainName(const QString &name);
};
