/*
 * Splits a project-file line into tokens in one pass over its characters, with the quote state and
 * the previous character deciding what each one means. CorrectPlusEquals is a second step for the
 * resulting list and joins operators that the split took apart.
 */
#include "projecttokens.h"

// With delimiters "+=" and an empty doNotInclude, the line includes += "a b" gives four tokens:
// includes, +, = and "a b" with its quotes.
QStringList zentglobal::GetTokens(QString &src, QString delimiters, QString doNotInclude)
{
    // Works on the characters themselves, so a path with characters of any
    // script comes through as it was written.
    const QString line = src.trimmed();
    const QChar quote(QLatin1Char('"'));
    const QChar backslash(QLatin1Char('\\'));
    const QChar blank(QLatin1Char(' '));
    const int n = line.size();

    QStringList result;
    QString token;
    bool inQuotes = false;
    QChar previous; // none yet
    int i = 0;
    auto skipBlanks = [&] {
        // Stops on the last blank of a run, since the loop's own ++i then steps past it.
        while (i + 1 < n && line.at(i + 1) == blank)
            ++i;
    };
    for (; i < n; ++i) {
        const QChar c = line.at(i);
        if (c == quote) {
            if (inQuotes)
                token += c;
            else
                token = QString(quote);
            // A quote after a backslash leaves the quote state alone, so "a\"b" stays one token.
            if (previous != backslash) {
                inQuotes = !inQuotes;
                if (!inQuotes) {
                    if (!token.isEmpty())
                        result << token;
                    skipBlanks();
                    token.clear();
                }
            }
        } else if (inQuotes) {
            if (c != backslash || previous == backslash)
                token += c;
        } else if (delimiters.contains(c)) {
            if (!token.isEmpty()) {
                result << token;
                token.clear();
            }
            if (!doNotInclude.contains(c))
                result << QString(c);
            skipBlanks();
        } else if (c == blank) {
            if (token.isEmpty()) {
                skipBlanks();
            } else if (token.contains(QLatin1Char('/'))) {
                // The blank joins the path, so /src/my file.tlv remains one token.
                token += blank;
            } else {
                result << token;
                token.clear();
                skipBlanks();
            }
        } else if (!doNotInclude.contains(c)) {
            token += c;
        }
        previous = c;
    }
    if (!token.isEmpty())
        result << token;
    return result;
}

void zentglobal::CorrectPlusEquals(QStringList &list)
{
    for (int i = 0; i < list.size() - 1; ++i) {
        const QString &token = list.at(i);
        const QString &next = list.at(i + 1);
        if ((token == QLatin1String("+") && next == QLatin1String("=")) || token == QLatin1String("-")) {
            // The joined token stays at i and the rest moves up: "+", "=", "x" becomes "+=", "x".
            // The loop reads the size again each time, so it still ends correctly.
            list[i] += list.at(i + 1);
            list.removeAt(i + 1);
        }
    }
}
