#pragma once
// Files that name the code a host loads (its settings file and the copies of
// it) are readable and writable by their owner only.
#include "platform_global.h"

#include <QString>

class PLATFORM_EXPORT PrivateFile
{
public:
    // Creates the file, empty and with owner-only permissions, when it does
    // not exist yet (its folder too). An existing file is left as it is.
    // False when the file neither exists nor could be made.
    static bool create(const QString &path);

    // Copies the file to "<path>.<yyyyMMdd-hhmmsszzz>.bak", owner-only, and
    // returns the copy's path; empty when there is no file or no copy could
    // be written.
    static QString backup(const QString &path);
};
