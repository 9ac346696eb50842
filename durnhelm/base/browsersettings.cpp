/*
 * Ties one opening of the settings file to the life of an object. The constructor creates a
 * missing file before the settings object is built on its path, and the destructor saves, closes
 * and then restricts it.
 */
#include "browsersettings.h"

#include "definitions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {
const QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

BrowserSettings::BrowserSettings() : m_path(path())
{
    if (!m_path.isEmpty() && !QFileInfo::exists(m_path)) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        // Created owner-only from the first moment; later saves keep the
        // permissions of the file they replace.
        const QByteArray native = QFile::encodeName(m_path);
        // O_EXCL makes this fail when another process has just created the file, which is then
        // left as it is.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    m_settings = std::make_unique<tarn::CheckedSettings>(m_path);
}

BrowserSettings::~BrowserSettings()
{
    save();
    // Closed first, so restrict works on the file as the last write left it.
    m_settings.reset();
    restrict(m_path);
}

bool BrowserSettings::save()
{
    return m_settings->saveOrReport();
}

QString BrowserSettings::path()
{
    return Definitions::GetApplicationPath(Definitions::GetApplicationName());
}

void BrowserSettings::restrict(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path) && QFile::permissions(path) != OwnerOnly)
        QFile::setPermissions(path, OwnerOnly);
}
