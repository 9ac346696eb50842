#pragma once
// The parameter lines of an interpreter instance and the link list files they
// name. A line is classified by its key, the text before its first "=" (the
// whole line when it has none), so that a path never changes what a line is.
#include <QString>
#include <QStringList>

namespace tlexlines {

enum class Kind {
    Other,   // ignored by load
    Program, // the upper-case key holds "TLEX": one program file
    List     // else the upper-case key holds "TOLVLST": a link list file
};

// The text before the first "=", or the whole line.
QString keyOf(const QString &line);
Kind kindOf(const QString &line);
// The key holds "--debug" or "-d" (case-sensitive).
bool asksForDebugger(const QString &line);
// Everything after the first "=", untrimmed; false when the line has no "=".
bool pathOf(const QString &line, QString *path);
// Whether the plugin takes the line: a program or list line with "=", or a
// line that asks for the debugger.
bool isSetting(const QString &line);
// The program files of a link list: one path a line (line feeds and carriage
// returns removed), only those that can be opened for reading; empty when
// the list cannot be opened. With faults, each list or listed file that
// cannot be opened is told there ("<file> not read: <why>"; empty lines are
// no paths and are passed over).
QStringList readLinkList(const QString &listFile, QStringList *faults = nullptr);

} // namespace tlexlines
