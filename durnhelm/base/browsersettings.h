#pragma once
#include "checkedsettings.h"

#include <memory>

// One opening of the display browser's settings file (INI, named after the
// project). The file holds the database password, so it is created readable
// and writable by its owner only, and put back to that after every save.
// Saves are checked (tarn::CheckedSettings): one that fails keeps the file as
// it was and is told in "Errors".
class BrowserSettings
{
public:
    BrowserSettings();
    // Writes what was changed and restricts the file to its owner.
    ~BrowserSettings();
    // Writes what was changed now; false when it could not be written.
    bool save();
    BrowserSettings(const BrowserSettings &) = delete;
    BrowserSettings &operator=(const BrowserSettings &) = delete;

    QSettings *operator->() { return m_settings.get(); }
    QSettings &operator*() { return *m_settings; }

    // Path of the settings file.
    static QString path();
    // Makes the file readable and writable by its owner only.
    static void restrict(const QString &path);

private:
    QString m_path;
    std::unique_ptr<tarn::CheckedSettings> m_settings;
};
