/*
 * Keeps named value arrays in memory and mirrors them to one file. The constructor settles the
 * path and loads the file; Store() and Remove() change the hash under m_mutex, mark it dirty and
 * call changed(), which arranges one delayed flush(). flush() encodes the hash under that lock but
 * writes the file outside it, so readers do not wait for the disk. m_writeMutex is taken before
 * m_mutex, and that order has to stay.
 */
#include "persistencesettingretention.h"
#include "peerwire.h"

#include <QLoggingCategory>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcRetention, "tarn.retention")

namespace {
// Guards g_directory, which is shared by all stores in the process.
QMutex g_directoryMutex;
QString g_directory;

// A store name as a plain file name: nothing in it may lead elsewhere.
QString fileNameOf(const QString &name)
{
    // Each character outside the plain set becomes one underscore, path separators included:
    // "../x" turns into ".._x" and stays inside the directory.
    QString out;
    for (const QChar c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
                           || c == QLatin1Char('_') || c == QLatin1Char('-');
        out.append(plain ? c : QLatin1Char('_'));
    }
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("retention");
    return out;
}

template <class T>
void put(QByteArray &out, T value)
{
    char buffer[sizeof(T)];
    qToBigEndian(value, buffer);
    out.append(buffer, int(sizeof(T)));
}
} // namespace

// Affects only stores constructed afterwards, since a store fixes its path in the constructor.
void PersistenceSettingRetention::setDefaultDirectory(const QString &directory)
{
    QMutexLocker locker(&g_directoryMutex);
    g_directory = directory;
}

QString PersistenceSettingRetention::defaultDirectory()
{
    QMutexLocker locker(&g_directoryMutex);
    if (!g_directory.isEmpty())
        return g_directory;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

PersistenceSettingRetention::PersistenceSettingRetention(QString name, QString directory, QObject *parent)
    : Retain(parent)
{
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    QDir().mkpath(dir);
    m_fileName = QDir(dir).filePath(fileNameOf(name));
    m_timer.setSingleShot(true);
    m_timer.setInterval(WriteDelayMs);
    // The timer only delays the write; flush() can also be called directly.
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    load();
}

// Writes changes whose timer has not fired yet; without this they would be lost.
PersistenceSettingRetention::~PersistenceSettingRetention()
{
    flush();
}

void PersistenceSettingRetention::load()
{
    QFile file(m_fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRetention).noquote() << "Retention store cannot be read:" << m_fileName;
        return;
    }
    QHash<QString, ZentVArray> values;
    if (!decode(file.readAll(), values)) {
        // Kept aside for inspection; the next write makes a sound file.
        const QString aside = m_fileName + QStringLiteral(".damaged");
        // QFile::copy does not overwrite, so an earlier copy has to go first.
        QFile::remove(aside);
        file.close();
        QFile::copy(m_fileName, aside);
        qCWarning(lcRetention).noquote() << "Retention store is damaged and is not used:" << m_fileName << "kept as" << aside;
        return;
    }
    QMutexLocker locker(&m_mutex);
    m_values = values;
}

// Layout: magic, version and entry count, then per entry a four-byte name length, the name in
// UTF-8 and its values as PeerWire writes them.
QByteArray PersistenceSettingRetention::encode(const QHash<QString, ZentVArray> &values)
{
    QByteArray out;
    put<quint32>(out, Magic);
    put<quint16>(out, Version);
    put<quint32>(out, quint32(values.size()));
    // QHash has no fixed order; sorting makes equal content give equal bytes.
    QStringList names = values.keys();
    names.sort();
    for (const QString &name : qAsConst(names)) {
        const QByteArray utf8 = name.toUtf8();
        put<quint32>(out, quint32(utf8.size()));
        out.append(utf8);
        PeerWire::appendValues(out, values.value(name));
    }
    return out;
}

// Returns false on the first mismatch and leaves values untouched, because entries gather in a
// local hash until the end is reached.
bool PersistenceSettingRetention::decode(const QByteArray &data, QHash<QString, ZentVArray> &values)
{
    PeerWire::Reader r(data);
    quint32 magic = 0, count = 0, length = 0;
    quint16 version = 0;
    if (!r.u32(magic) || magic != Magic || !r.u16(version) || version != Version || !r.u32(count))
        return false;
    QHash<QString, ZentVArray> out;
    // The count is not used to reserve memory; one that is too large simply fails at the first
    // missing entry.
    for (quint32 i = 0; i < count; ++i) {
        QByteArray utf8;
        ZentVArray v;
        if (!r.u32(length) || length > quint32(r.remaining()) || !r.bytes(int(length), utf8) || !r.values(v))
            return false;
        out.insert(QString::fromUtf8(utf8), v);
    }
    if (!r.atEnd())
        return false;
    values = out;
    return true;
}

bool PersistenceSettingRetention::HasRetained(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    return m_values.contains(name);
}

ZentVArray PersistenceSettingRetention::Retrieve(const QString &name)
{
    QMutexLocker locker(&m_mutex);
    // An unknown name gives a default-constructed array; HasRetained() tells it from a stored
    // empty one.
    return m_values.value(name);
}

void PersistenceSettingRetention::Store(const QString &name, const ZentVArray &values)
{
    {
        QMutexLocker locker(&m_mutex);
        m_values.insert(name, values);
        m_dirty = true;
    }
    changed();
}

void PersistenceSettingRetention::Remove(const QString &name)
{
    {
        QMutexLocker locker(&m_mutex);
        // Removing an absent name changes nothing, so it causes no write.
        if (!m_values.remove(name))
            return;
        m_dirty = true;
    }
    changed();
}

void PersistenceSettingRetention::changed()
{
    // One pending write gathers every change until it runs.
    if (m_scheduled.exchange(true))
        return;
    // Store() may run on another thread, but a QTimer must be started on its own, so the start is
    // queued to this object's thread.
    QMetaObject::invokeMethod(this, [this] { m_timer.start(); }, Qt::QueuedConnection);
}

bool PersistenceSettingRetention::flush()
{
    // One write at a time, so an older content never replaces a newer one.
    QMutexLocker writing(&m_writeMutex);
    // Cleared before the content is taken: a change that comes after the encoding then schedules
    // its own write. Cleared later, that change could find the flag still set and stay
    // unscheduled.
    m_scheduled = false;
    QByteArray data;
    {
        QMutexLocker locker(&m_mutex);
        if (!m_dirty)
            return true;
        data = encode(m_values);
        // Reset under the same lock as the encoding, so a change made during the write marks the
        // content dirty again.
        m_dirty = false;
    }
    QSaveFile file(m_fileName);
    // Without the fallback, the old file stays whole until commit() replaces it; a failed write
    // does not leave half a file.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        qCWarning(lcRetention).noquote() << "Retention store cannot be written:" << m_fileName << file.errorString();
        QMutexLocker locker(&m_mutex);
        // Marks the content unwritten again, so the next flush() does not return early.
        m_dirty = true;
        return false;
    }
    return true;
}
