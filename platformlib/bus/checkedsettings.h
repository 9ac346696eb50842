#pragma once
// A settings file (INI, as QSettings writes it) whose saves are checked: a
// save that fails keeps the file's previous content, byte for byte, and says
// so. QSettings alone does not: it writes through a buffered QSaveFile, and
// on a nearly full disk (room for its lock file, none for the content) it
// replaces a small file by an empty one and reports no error.
//
// CheckedSettings is a QSettings on a working copy of the file in a
// temporary folder of its own. save() lets QSettings write the copy, reads
// the copy back and checks that it holds every key and value the object
// holds, and then puts the bytes in place through the checked whole-file save
// (filesave.h). The file keeps its permissions; its bytes are what QSettings
// writes, so the format does not change.
//
//     tarn::CheckedSettings settings(path);
//     settings.setValue(...);
//     if (!settings.save())
//         ... settings.errorString() ...   // the file is as it was
//
// A CheckedSettings that goes with unsaved changes saves them and logs a
// failure (category "tarn.settings"); writers that tell failures call save()
// (inside groups if they like, not inside an array).
// The file is read when the object is made and replaced whole by save(): a
// change another process made in between is lost, so the object lives for
// one read-and-write, as QSettings objects in this system do.
#include "platform_global.h"

#include <QSettings>
#include <QString>

#include <memory>

namespace tarn {

class PLATFORM_EXPORT CheckedSettings : public QSettings
{
    Q_OBJECT
public:
    // The INI file at path.
    explicit CheckedSettings(const QString &path, QObject *parent = nullptr);
    // The store QSettings(organization, application) uses on this system:
    // the user's file, read with the same fallbacks (the organisation's
    // file, the system-wide files), of which only the user's file is
    // written. Made in the main thread (it points QSettings' user folder at
    // the working copy for a moment).
    CheckedSettings(const QString &organization, const QString &application, QObject *parent = nullptr);
    ~CheckedSettings() override;

    // The settings file (QSettings::fileName() names the working copy).
    QString fileName() const;

    // Writes the settings into the file when they changed. False, the file
    // unchanged, when it could not be written; errorString() says why. After
    // QSettings' own write was found cut short, the object may have lost its
    // settings and saves nothing more.
    bool save();
    QString errorString() const;
    // "Settings <file> not saved: <why>; the file keeps its previous content"
    QString failureText() const;
    // save(), telling a failure in "Errors" (category "tarn.settings"): for
    // the programs that tell their faults there.
    bool saveOrReport();

private:
    struct WorkingCopy;
    CheckedSettings(std::unique_ptr<WorkingCopy> copy, QObject *parent);
    CheckedSettings(std::unique_ptr<WorkingCopy> copy, const QString &organization, const QString &application,
                    QObject *parent);
    void keepWithoutCopy();
    QStringList keysHeld();
    bool saveCopy();
    std::unique_ptr<WorkingCopy> m_copy;
};

} // namespace tarn
