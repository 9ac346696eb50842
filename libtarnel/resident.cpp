/*
 * Keeps a table of headers and keyed rows in memory and mirrors it to a file. Writers go through
 * change(), which edits under the lock, sets the flags and then signals; slot_storeValue takes a
 * copy under the lock and writes the file without holding it. dirtyFlag says that the file is
 * behind, storePending that a store signal is already on its way, and written that the content
 * comes from a caller and not from load(). Readers get copies, so changing a returned list does
 * not alter the table.
 */
#include "resident.h"

#include "filesave.h"
#include "memoryheap.h"
#include "residentstream.h"

#include <QFile>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcResident, "tarn.resident")

Resident::Resident(QString FileName, QObject *parent) : QObject(parent), fileName(FileName)
{
    lock.lockForWrite();
    load(fileName);
    lock.unlock();
    connectStore();
}

Resident::Resident(Resident *i1, QObject *parent) : QObject(parent)
{
    // These writes come before connectStore, so their store signal reaches no slot and
    // storePending stays set. The copy takes no file name from i1; SetFileName later emits the
    // signal regardless of that flag.
    WriteHeaders(i1->ReadHeaders());
    WriteDataBase(i1->ReadDatabase());
    connectStore();
}

Resident::Resident(QObject *parent) : QObject(parent)
{
    connectStore();
}

Resident::~Resident()
{
    // Derived parts are already destroyed here, so a receiver may use this object as a Resident at
    // most.
    emit signal_quit();
}

void Resident::connectStore()
{
    // An emit from the object's own thread runs the slot at once, while one from another thread is
    // queued to it. As the slot takes the lock itself, emitters release it first.
    connect(this, &Resident::signal_storeValue, this, &Resident::slot_storeValue);
}

// The caller holds the write lock. On false the headers, rows and flags are left as they were.
bool Resident::load(const QString &name)
{
    if (name.isEmpty())
        return false;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    file.close();
    ResidentStream::decode(content, &Headers, &DataBase);
    written = false;
    return true;
}

bool Resident::SetFileName(QString FileName)
{
    lock.lockForWrite();
    fileName = FileName;
    dirtyFlag = true;
    storePending = true;
    // When the file cannot be opened, the rows already held stay and are then stored under the new
    // name. The result of load is not passed on: the method returns true either way.
    load(fileName);
    lock.unlock();
    emit signal_storeValue();
    return true;
}

// The common path of the writing methods: apply edits the members while the lock is held, so it
// must not call a method that takes the lock.
template <class Apply>
bool Resident::change(Apply apply)
{
    lock.lockForWrite();
    apply();
    written = true;
    dirtyFlag = true;
    // Joins several changes into one store: if three arrive from another thread before the slot
    // runs, the first one signals and the slot writes the state after the third. The change signal
    // below is still emitted three times.
    const bool signalStore = !storePending;
    storePending = true;
    lock.unlock();
    if (signalStore)
        emit signal_storeValue();
    emit signal_databaseChanged();
    return true;
}

bool Resident::WriteHeaders(QList<QString> headers)
{
    return change([&] { Headers = headers; });
}

bool Resident::WriteDataBase(QMap<QString, QList<QVariant>> database)
{
    return change([&] { DataBase = database; });
}

bool Resident::WriteValues(QMap<QString, QList<QVariant>> v)
{
    return WriteDataBase(v);
}

bool Resident::WriteValues(QString key, ZentList v)
{
    // insert replaces the whole row when the key exists; values are not merged.
    return change([&] { DataBase.insert(key, v); });
}

bool Resident::WriteValues(QString key, ZentVArray v)
{
    return WriteValues(key, MemoryHeap::toZentList(v));
}

QList<QString> Resident::ReadHeaders()
{
    lock.lockForRead();
    const QList<QString> copy = Headers;
    lock.unlock();
    return copy;
}

QMap<QString, QList<QVariant>> Resident::ReadDatabase()
{
    lock.lockForWrite();
    const QMap<QString, QList<QVariant>> copy = DataBase;
    lock.unlock();
    return copy;
}

ZentList Resident::ReadValueList(QString key)
{
    lock.lockForWrite();
    // An unknown key gives an empty row, which callers cannot tell from a row stored empty.
    const ZentList row = DataBase.value(key);
    lock.unlock();
    return row;
}

ZentVArray Resident::ReadValues(QString key)
{
    return MemoryHeap::toZentVArray(ReadValueList(key));
}

ZentVArray Resident::ReadValues(QString key, ZentList defaults, bool forcenew)
{
    // An empty row counts as missing, so the defaults are stored for it too. With forcenew the
    // defaults overwrite whatever the row holds.
    if (!forcenew) {
        const ZentList row = ReadValueList(key);
        if (!row.isEmpty())
            return MemoryHeap::toZentVArray(row);
    }
    WriteValues(key, defaults);
    return MemoryHeap::toZentVArray(defaults);
}

ZentVArray Resident::ReadValues(QString key, ZentVArray defaults, bool forcenew)
{
    return ReadValues(key, MemoryHeap::toZentList(defaults), forcenew);
}

QVariant Resident::GetValue(QString key, int index)
{
    const ZentList row = ReadValueList(key);
    // An index outside the row, or an unknown key, gives an invalid QVariant.
    if (index < 0 || index >= row.size())
        return QVariant();
    return row.at(index);
}

void Resident::slot_storeValue()
{
    lock.lockForWrite();
    // Cleared under the same lock that covers the copy below: a change made after the unlock
    // signals again, so it is not missed.
    storePending = false;
    if (!dirtyFlag) {
        lock.unlock();
        return;
    }
    dirtyFlag = false;
    // Without a name the table lives in memory only; SetFileName sets dirtyFlag again when a file
    // is given.
    if (fileName.isEmpty()) {
        lock.unlock();
        return;
    }
    // Local copies let the slow encoding and file writing run without blocking readers and
    // writers.
    const QString name = fileName;
    const QList<QString> headers = Headers;
    const QMap<QString, QList<QVariant>> rows = DataBase;
    const bool writeEmpty = written;
    lock.unlock();

    // An empty table replaces a file only when a caller emptied it; an empty
    // result of a missing or damaged file creates or overwrites nothing.
    if (rows.isEmpty() && !(writeEmpty && QFile::exists(name)))
        return;
    // Replaces the file as a whole: the previous content stays on disk unless
    // the new one was written completely.
    QString why;
    if (!tarn::saveWholeFile(name, ResidentStream::encode(headers, rows), &why)) {
        qCWarning(lcResident).noquote() << "Resident table" << name << "cannot be written:" << why
                                        << "(the file keeps its previous content)";
        // The old file is still there; the next change or SetFileName tries again.
        lock.lockForWrite();
        dirtyFlag = true;
        lock.unlock();
    }
}
