#pragma once
// The skeleton file "*.skl": the backup of a whole trend set, each recorded
// name with its properties and the values of its newest row (see
// docs/brennickplg.md). A pure codec: no file, no store.
//
// The file is a QDataStream, version 18, little-endian, of QVariant items:
//   count N (int), then N times: name (QString), P (int), P values,
//   M (int), M values.
//
// The reader is all-or-nothing: every count must be an int from 0 to
// maxCount, every name a text of 1 to maxNameLength characters, every value
// of a type the trend store keeps, and the bytes must end with the last
// item. Counts are checked against the bytes left before anything is
// reserved, so damaged files never cause a large allocation.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantList>

struct SkeletonEntry
{
    QString name;
    QVariantList properties;
    QVariantList values; // the newest row's values; empty when the name has no row
};

namespace skeleton {

constexpr int streamVersion = 18; // QDataStream::Qt_5_12
constexpr int maxCount = 32768;   // names, properties and values
constexpr int maxNameLength = 45; // the trend store's name column
constexpr qint64 maxFileSize = 64 * 1024 * 1024;

QByteArray encode(const QList<SkeletonEntry> &entries);

// True and the entries when every item of the bytes reads; else false, the
// entries untouched, and why (for the status text).
bool decode(const QByteArray &bytes, QList<SkeletonEntry> *entries, QString *why);

// Reads the whole file (at most maxFileSize bytes) and decodes it.
bool readFile(const QString &path, QList<SkeletonEntry> *entries, QString *why);

// Writes the file through the checked save of the core library (filesave.h):
// a failed write leaves an older file of that name whole, with why.
bool writeFile(const QString &path, const QList<SkeletonEntry> &entries, QString *why);

} // namespace skeleton
