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
    // Removes the lock files of settings files in dir ("<name>.ini.lock")
    // whose owning process is gone. A lock held by a running process stays.
    // Returns the number of lock files removed.
    static int CleanLockedInis(QString dir);

    // Whether name may name a settings file inside the settings directory.
    static bool isPlainName(const QString &name);
};
