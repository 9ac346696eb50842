#pragma once
// The commands and lines of the text-line gateway, as text: which command a
// line is, what a write stores, and the lines the gateway sends. No sockets
// and no publications here (ClientInstance does the work).
//
// Runs: any thread; plain functions.
#include "zentvarray.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace pandrel {

enum class CommandKind { Nak, UpdateF, UpdateI, UpdateB, UpdateDesc, Update, Notify, RemoveSub, ReadData, Names, Ping };

struct Command
{
    CommandKind kind = CommandKind::Nak;
    QStringList fields; // the line split at commas, empty fields dropped
};

// The number of values a publication holds at most (indices 0 to 32767).
constexpr qint64 MaxPublicationValues = 32768;

// Which command a line is. Field 0, upper-cased, is recognised by its
// beginning, the words tested in this order, each only with at least the
// fields shown: UPDATEF 4, UPDATEI 4, UPDATEB 4, UPDATE-DESC 3, UPDATE 4,
// NOTIFY 2, REMOVESUB 2, READDATA 2, NAMES 1, PING 1. No match: Nak.
Command parseCommand(const QString &line);

// A publication name from a field: every blank (U+0020) removed.
QString publicationName(const QString &field);
// The start index of a write: a base-10 integer (blanks around it allowed)
// from 0 to 32767; a negative number gives 0. False, with nothing set, for a
// text that is not such a number and for a number past the last index, however
// many digits it has.
bool startIndex(const QString &field, qint64 *start);
// Whether count values fit from start (0 <= start) within the indices of a
// publication; no sum that could overflow.
bool fitsFrom(qint64 start, qint64 count);
// The values of a write command, from field 3 on: doubles (UPDATEF), ints
// (UPDATEI), bools (UPDATEB) or texts (UPDATE). A text that is no number
// gives 0; "0" and "false" in any case are false, every other text true.
ZentVArray writeValues(const Command &command);
// The description of UPDATE-DESC: fields 2 to the last joined by ",".
QString descriptionText(const Command &command);

// "READDATA,name,v1,...,vn\n", each value as its QVariant text.
QString readDataLine(const QString &name, const ZentVArray &values);
// The "NAMESUP" lines announcing the names not yet in announced, which they
// are added to. A name at position i of the list (skipped names counted)
// with i a non-zero multiple of 25 ends its line: 26 names in the first
// line, 25 in the next ones.
QStringList namesUpLines(const QStringList &names, QHash<QString, bool> &announced);
// The text of a descriptor: the descriptor as text, or the first element of
// a list descriptor; false when it has no text form.
bool descriptorText(const QVariant &descriptor, QString *text);
// "UPDATE-DESC,name,text\n".
QString updateDescLine(const QString &name, const QString &text);

// A line as sent: Latin-1, one "?" for each character outside Latin-1.
QByteArray encodeLine(const QString &line);

} // namespace pandrel
