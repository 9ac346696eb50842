#pragma once
// Reading a plugin instance's parameter lines. Plugins find their settings in
// one of two ways, and this reader gives both.
//
// By key, the rule of algo::smath::DefaultValue (which it uses): a line
// "KEY=value" has the key KEY, the text before its first "=" with the blanks
// around it ignored, compared without regard to case; the first line with the
// key counts, and its value is everything after that "=", as written.
//
//     const tarn::ParameterLines lines(Arguments);
//     const QString prefix = lines.text("PREFIX", InstanceName);
//     const tarn::NumberSetting port = lines.number("PORT", 4897, 0, 65535, "a port number");
//     if (!port.valid)
//         ...   // port.fault: PORT "abc" is not a port number from 0 to 65535
//
// By a word the line mentions, the rule some plugins keep from older
// versions: every line whose upper-case form contains the word anywhere and
// that holds "=", in order; a later line overrides an earlier one for most of
// them. Such a line's value is the text after its first "=", mostly with
// every space removed.
//
//     for (const tarn::ParameterLine &line : lines.mentioning("CONFIG"))
//         path = line.valueWithoutSpaces();
//
// The lines no setting takes (a misspelt key, a line without "="): the
// plugin names every key and word it knows, and unknownLines gives the lines
// that none of them takes; PluginStatus::unknownSettings tells them.
//
//     static const QStringList keys{"PREFIX", "PORT"};   // beside the reads
//     m_status.unknownSettings(InstanceName, lines.unknownLines(keys + tarn::PeerAccess::settingKeys()));
//     // Errors: Gate1: setting line "PROT=23898" is not one of this plugin's settings
//
// The lists are what the plugin knows, not what one start asked: a plugin
// reads some keys only in some configurations (a board's address only when
// a board is named), in other objects (PeerAccess, a worker made in load)
// or later than load, and a record of the keys asked would call such lines
// unknown. A line that a known key or word takes is never named, whether or
// not this start uses it. Where another class reads lines, it gives its keys
// beside its reads (PeerAccess::settingKeys()), so that the list and the
// reads stay together. Blank lines are never named; lines that a plugin
// knows by their form and not by a key (a first line "address;port;port",
// "host:port") are taken by the test the plugin passes, and a plugin whose
// every line is its own (free text, a program's arguments) passes a test
// that takes them all.
//
// Value types, usable from any thread.
#include "platform_global.h"
#include "zentvarray.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarn {

// One parameter line.
class PLATFORM_EXPORT ParameterLine
{
public:
    ParameterLine() = default;
    explicit ParameterLine(const QString &text);

    // The line as written.
    const QString &text() const { return m_text; }
    // Whether the line holds "=".
    bool hasValue() const { return m_equals >= 0; }
    // The text before the first "=", blanks around it removed; empty for a
    // line without "=".
    QString key() const;
    // Everything after the first "=", as written; empty for a line without "=".
    QString value() const;
    // The value with every space character removed.
    QString valueWithoutSpaces() const;
    // The value with every blank (space, tab, line end ...) removed.
    QString valueWithoutBlanks() const;
    // Whether the upper-case form of the whole line contains the word (given
    // in upper case).
    bool mentions(const QString &word) const;
    // Whether the line holds nothing but blanks.
    bool isBlank() const { return m_text.trimmed().isEmpty(); }
    // The line as written, or for a key that names a secret (its upper-case
    // form holds PASSWORD, PASSWD, SECRET, KEY or TOKEN) the key, "=" and
    // "***": how a line is shown in status texts and logs.
    QString withoutSecret() const;

private:
    QString m_text;
    int m_equals = -1;
};

// A setting read as a whole number.
struct NumberSetting
{
    bool present = false; // a line has the key
    QString text;         // that line's value as written; empty when absent
    qlonglong value = 0;  // the number; the fallback when absent or not valid
    bool valid = true;    // absent, or a whole number inside the range
    QString fault;        // when not valid, the text that tells the setting cannot work
};

class PLATFORM_EXPORT ParameterLines
{
public:
    explicit ParameterLines(const ZentVArray &lines);
    explicit ParameterLines(const QStringList &lines);

    // Every line, in order.
    const QList<ParameterLine> &lines() const { return m_lines; }
    QList<ParameterLine>::const_iterator begin() const { return m_lines.cbegin(); }
    QList<ParameterLine>::const_iterator end() const { return m_lines.cend(); }

    // --- By key ---
    // Whether a line has the key.
    bool has(const QString &key) const;
    // The value of the first line with the key, as written; fallback when no
    // line has the key (an empty value is a value).
    QString text(const QString &key, const QString &fallback = QString()) const;
    // The value read as a whole number (wholeNumber below) inside minimum to
    // maximum; fallback when no line has the key. A value that is no such
    // number leaves the fallback in value and is told by fault.
    NumberSetting number(const QString &key, qlonglong fallback, qlonglong minimum, qlonglong maximum,
                         const QString &what = QStringLiteral("a number")) const;

    // --- By a word the line mentions ---
    // The lines that hold "=" and whose upper-case form contains the word.
    QList<ParameterLine> mentioning(const QString &word) const;

    // --- Lines no setting takes ---
    // The lines, as written and in order, that none of the plugin's settings
    // takes: no key of keys is the line's key (the rule of text), no word of
    // words is in it while it holds "=" (the rule of mentioning), and takes,
    // when given, returns false for it. Blank lines are never named.
    QStringList unknownLines(const QStringList &keys, const QStringList &words = QStringList(),
                             const std::function<bool(const ParameterLine &)> &takes = nullptr) const;

    // A whole number: blanks around it ignored, an optional "+" or "-", then
    // decimal digits only; true when it lies inside minimum to maximum.
    static bool wholeNumber(const QString &text, qlonglong minimum, qlonglong maximum, qlonglong *number);
    // The text of a setting that cannot work:
    // <key> "<text, blanks around it removed>" is not <what> from <minimum> to <maximum>
    static QString numberFault(const QString &key, const QString &text, const QString &what, qlonglong minimum,
                               qlonglong maximum);

private:
    ZentVArray m_array;
    QList<ParameterLine> m_lines;
};

} // namespace tarn
