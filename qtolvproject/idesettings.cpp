#include "idesettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace idesettings {
const char Organisation[] = "talvorin";
const char Application[] = "qtolvproject";
const char EditorApplication[] = "qtolvproject-editor";
} // namespace idesettings

namespace {
// The IDE's store holds the controller's login, so its file is readable and
// writable by its owner only. It is made that way before the first write
// (the store keeps the permissions of an existing file when it rewrites it).
void makeOwnerOnly(const QString &path)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFile::permissions(path) & others)
        QFile::setPermissions(path, ownerOnly);
}
} // namespace

IdeSettings::IdeSettings()
    : tarn::CheckedSettings(QLatin1String(idesettings::Organisation), QLatin1String(idesettings::Application))
{
    makeOwnerOnly(fileName());
}

EditorSettings::EditorSettings()
    : tarn::CheckedSettings(QLatin1String(idesettings::Organisation), QLatin1String(idesettings::EditorApplication))
{
}
