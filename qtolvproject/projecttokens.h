#pragma once
// Splitting of project-file lines into tokens.
#include <QString>
#include <QStringList>

class zentglobal
{
public:
    // The tokens of src (trimmed first). Outside double quotes each character
    // of delimiters ends the token before it and is a token of its own
    // unless it is also in doNotInclude; a blank ends a token unless the
    // token holds a "/" (a path continues across a blank); characters of
    // doNotInclude are dropped. A quoted text is one token with its quotes
    // (text gathered before the opening quote is dropped); inside quotes "\\"
    // gives one backslash and a backslash before a quote keeps it open.
    static QStringList GetTokens(QString &src, QString delimiters, QString doNotInclude);
    // Joins "+" followed by "=" into "+=", and "-" with the token after it.
    static void CorrectPlusEquals(QStringList &list);
};
