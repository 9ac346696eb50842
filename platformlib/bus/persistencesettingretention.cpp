/*
 * Keeps retained values in a hash in memory and mirrors that hash to one file. Store and Remove
 * change the hash, mark it dirty and start a single-shot timer through the event loop; flush
 * encodes the whole hash and writes it. The constructor loads the file once, and later reads are
 * answered from memory. Two mutexes split the work: m_writeMutex puts writes in order and is taken
 * first, m_mutex guards the hash and is not held during disk access, so callers do not wait for
 * the disk.
 */
#include "persistencesettingretention.h"
#include "filesave.h"
#include "memoryheap.h"
#include "statusreport.h"
#include "valuecodec.h"

#include <QLoggingCategory>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtEndian>

Q_LOGGING_CATEGORY(lcRetention, "tarn.retention")

namespace {
QMutex g_directoryMutex;
QString g_directory;

// A store name as a plain file name: nothing in it may lead elsewhere.
QString fileNameOf(const QString &name)
{
    // Characters outside the plain set become "_", so "plant/1.x" gives "plant_1.x". Dots stay,
    // which is why "." and ".." need the check below.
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

// Values of version 1 files: a u16 count, then each value as a type byte and
// its bytes (the peer-link value form of that time, which knew fewer types).
bool readVersion1Value(tarn::ByteReader &in, QVariant &v)
{
    quint8 type = 0;
    if (!in.u8(type))
        return false;
    switch (type) {
    case 0x00:
        v = QVariant();
        return true;
    case 0x01: {
        quint8 b = 0;
        if (!in.u8(b))
            return false;
        // Only 0 and 1 are accepted; any other byte is taken as a sign of damage and fails the
        // whole file.
        if (b > 1)
            return in.fail(QStringLiteral("bad bool"));
        v = QVariant(b == 1);
        return true;
    }
    case 0x02: {
        qint32 x = 0;
        if (!in.get(x))
            return false;
        v = QVariant(int(x));
        return true;
    }
    case 0x03: {
        quint32 x = 0;
        if (!in.get(x))
            return false;
        v = QVariant(uint(x));
        return true;
    }
    case 0x04: {
        qint64 x = 0;
        if (!in.get(x))
            return false;
        v = QVariant(qlonglong(x));
        return true;
    }
    case 0x05: {
        quint64 x = 0;
        if (!in.get(x))
            return false;
        v = QVariant(qulonglong(x));
        return true;
    }
    case 0x06: {
        double d = 0;
        if (!in.f64(d))
            return false;
        v = QVariant(d);
        return true;
    }
    case 0x07: {
        float f = 0;
        if (!in.f32(f))
            return false;
        v = QVariant(f);
        return true;
    }
    // Both types share one layout, a u32 length and then that many bytes; the type decides whether
    // they become a text read as UTF-8 or stay a byte array.
    case 0x08:
    case 0x09: {
        quint32 n = 0;
        QByteArray data;
        if (!in.u32(n) || !in.raw(n, data))
            return false;
        v = type == 0x08 ? QVariant(QString::fromUtf8(data)) : QVariant(data);
        return true;
    }
    default:
        return in.fail(QStringLiteral("unknown value type 0x%1").arg(type, 2, 16, QLatin1Char('0')));
    }
}

bool readVersion1Values(tarn::ByteReader &in, ZentVArray &values)
{
    quint16 n = 0;
    if (!in.u16(n))
        return false;
    // The count comes from the file, so it is checked against the limit before it sizes the array.
    if (n > MemoryHeap::MaxSize)
        return in.fail(QStringLiteral("too many values"));
    // A value takes at least its type byte, so 500 values cannot fit in 10 remaining bytes; such a
    // count is refused before the resize.
    if (!in.fits(n, 1))
        return false;
    values.resize(n);
    for (int i = 0; i < int(n); ++i) {
        if (!readVersion1Value(in, values[i]))
            return false;
    }
    return true;
}
} // namespace

void PersistenceSettingRetention::setDefaultDirectory(const QString &directory)
{
    QMutexLocker locker(&g_directoryMutex);
    g_directory = directory;
}

QString PersistenceSettingRetention::defaultDirectory()
{
    QMutexLocker locker(&g_directoryMutex);
    // The fallback is looked up at each call and not stored, so setDefaultDirectory affects stores
    // made afterwards, not those that already have their file name.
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
    // Single shot: an idle store does not wake up, and each write has to be asked for by changed()
    // or retryLater().
    m_timer.setSingleShot(true);
    m_timer.setInterval(WriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    load();
}

PersistenceSettingRetention::~PersistenceSettingRetention()
{
    // Changes still waiting for the timer would be lost with it, so they are written here
    // directly.
    flush();
}

void PersistenceSettingRetention::load()
{
    QFile file(m_fileName);
    // No file is the normal first start: the store begins empty and nothing is reported.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcRetention).noquote() << "Retention store cannot be read:" << m_fileName;
        return;
    }
    QHash<QString, ZentVArray> values;
    QString why;
    if (!decode(file.readAll(), values, &why)) {
        // Kept aside for inspection; the next write makes a sound file.
        const QString aside = m_fileName + QStringLiteral(".damaged");
        // QFile::copy does not overwrite, so an earlier ".damaged" file has to go first; only the
        // latest damaged content is kept.
        QFile::remove(aside);
        file.close();
        QFile::copy(m_fileName, aside);
        qCWarning(lcRetention).noquote() << "Retention store is damaged and is not used:" << m_fileName << "(" + why + ")"
                                         << "kept as" << aside;
        return;
    }
    // m_dirty stays false: loading causes no write, and a version 1 file is replaced only when a
    // value changes.
    QMutexLocker locker(&m_mutex);
    m_values = values;
}

QByteArray PersistenceSettingRetention::encode(const QHash<QString, ZentVArray> &values)
{
    // The header is 10 bytes: u32 magic, u16 version, u32 number of names. For each name follow a
    // u32 length, its UTF-8 bytes and its values, so "pump" takes 4 + 4 bytes before its values.
    // decode must read in the same order.
    tarn::ByteWriter out;
    out.u32(Magic);
    out.u16(Version);
    out.u32(quint32(values.size()));
    // QHash has no fixed order; sorting puts the names in the same order for the same set.
    QStringList names = values.keys();
    names.sort();
    for (const QString &name : qAsConst(names)) {
        const QByteArray utf8 = name.toUtf8();
        out.u32(quint32(utf8.size()));
        out.raw(utf8);
        tarn::ValueCodec::writeArray(out, values.value(name));
    }
    return out.take();
}

bool PersistenceSettingRetention::decode(const QByteArray &data, QHash<QString, ZentVArray> &values, QString *error)
{
    tarn::ByteReader r(data);
    quint32 magic = 0, count = 0, length = 0;
    quint16 version = 0;
    // The checks do not return one by one: a failure is left in the reader, and the r.ok() test at
    // the end answers for all of them.
    if (r.u32(magic) && magic != Magic)
        r.fail(QStringLiteral("not a retention file"));
    if (r.u16(version) && version != Version && version != 1)
        r.fail(QStringLiteral("retention file version %1, this program reads 1 and %2").arg(version).arg(Version));
    QHash<QString, ZentVArray> out;
    // An entry needs at least 4 bytes of name length and 2 bytes for its values, so an impossible
    // count is refused before the loop starts.
    if (r.u32(count) && r.fits(count, 4 + 2)) {
        for (quint32 i = 0; i < count && r.ok(); ++i) {
            QByteArray utf8;
            ZentVArray v;
            const bool read = r.u32(length) && r.raw(length, utf8)
                              && (version == 1 ? readVersion1Values(r, v) : tarn::ValueCodec::readArray(r, v));
            if (read)
                out.insert(QString::fromUtf8(utf8), v);
        }
    }
    // Bytes left over mean that the counts do not match the content, so the file is refused as a
    // whole.
    if (r.ok() && !r.atEnd())
        r.fail(QStringLiteral("trailing bytes"));
    if (!r.ok()) {
        if (error)
            *error = r.error();
        return false;
    }
    // Set only on success; after a failure the caller's hash is as it was.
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
    // An unknown name gives an empty array, just as a name stored with no values does; HasRetained
    // tells them apart.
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
        // Removing a name that is not there changes nothing, so no write is scheduled.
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
    // Store may be called from any thread, but a QTimer must be started in its own, hence the
    // queued call. Only the first change starts the timer and later ones do not push it back:
    // changes at 0, 50 and 190 ms go out in one write at about 200 ms.
    QMetaObject::invokeMethod(this, [this] { m_timer.start(WriteDelayMs); }, Qt::QueuedConnection);
}

void PersistenceSettingRetention::retryLater()
{
    // Changes made meanwhile wait for this attempt: a full disk is not
    // asked again five times a second.
    m_scheduled = true;
    // The delay is passed at each start because start() also replaces the timer's interval. A
    // direct call of flush() still tries at once.
    QMetaObject::invokeMethod(this, [this] { m_timer.start(RetryDelayMs); }, Qt::QueuedConnection);
}

bool PersistenceSettingRetention::flush()
{
    // One write at a time, so an older content never replaces a newer one.
    QMutexLocker writing(&m_writeMutex);
    // Cleared before m_dirty is read. If it were cleared after the snapshot, a change made in
    // between could find the flag still set, schedule nothing and stay unwritten.
    m_scheduled = false;
    QByteArray data;
    {
        QMutexLocker locker(&m_mutex);
        // Nothing pending counts as success; a timer that fires after a direct flush() ends here.
        if (!m_dirty)
            return true;
        data = encode(m_values);
        // Cleared under the same lock as the encoding, so a Store during the disk write sets it
        // again and is written next time.
        m_dirty = false;
    }
    // Retained values are the plant's state: for the owner's eyes only.
    QString why;
    if (!tarn::saveWholeFile(m_fileName, data, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why)) {
        {
            QMutexLocker locker(&m_mutex);
            // The snapshot did not reach the disk, so the hash is due again; the retry encodes it
            // afresh with any newer changes.
            m_dirty = true;
        }
        // Told once when saving starts failing; the file on disk is still
        // the last one written, the values wait here.
        if (!m_failing) {
            m_failing = true;
            tarn::reportError(failingText(m_fileName, why), lcRetention());
        } else {
            qCDebug(lcRetention).noquote() << "Retention store still cannot be written:" << m_fileName << why;
        }
        retryLater();
        return false;
    }
    if (m_failing) {
        m_failing = false;
        tarn::reportError(writtenAgainText(m_fileName), lcRetention());
    }
    return true;
}

QString PersistenceSettingRetention::failingText(const QString &fileName, const QString &why)
{
    // Both texts go into one arg() call, so a "%2" inside the file name is not taken for a
    // placeholder.
    return QStringLiteral("Retention store %1 cannot be written: %2; the retained values are kept and written when "
                          "it can be")
        .arg(fileName, why);
}

QString PersistenceSettingRetention::writtenAgainText(const QString &fileName)
{
    return QStringLiteral("Retention store %1 is written again").arg(fileName);
}
