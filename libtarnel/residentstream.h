#pragma once
// The content of a Resident table file: the headers, then the rows, in Qt's
// data stream form at version 18 (Qt 5.12), little-endian.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

class ResidentStream
{
public:
    typedef QMap<QString, QList<QVariant>> Rows;

    // The whole file content: the header list, then the row map, greatest
    // key first (the order Qt 5 gives maps in this stream version).
    static QByteArray encode(const QList<QString> &headers, const Rows &rows);

    // Reads file content. Every count is checked against the bytes left, so
    // a damaged file never makes the reader allocate more than the file holds.
    // A part that fails to read is left empty: a failed header list leaves no
    // headers and no rows, a failed row map leaves no rows (headers read
    // before it stay). Returns true when both parts were read.
    static bool decode(const QByteArray &content, QList<QString> *headers, Rows *rows);
};
