#pragma once
// What the sections of the compiler (zentglobal.cpp, zentpreprocessor.cpp,
// zenttranslation.cpp, zentfolding.cpp, zentwriters.cpp) share among
// themselves; nothing outside the compiler includes it.
#include "zentglobal.h"

#include <QString>
#include <QStringList>

namespace zent {

// Indent of a member line of the intermediate file.
extern const QString memberIndent;

inline QString num(int n)
{
    return QString::number(n);
}

inline bool startsWithChar(const QString &s, char c)
{
    return !s.isEmpty() && s.at(0) == QLatin1Char(c);
}

// Writers of the intermediate file (zentwriters.cpp): a text as Latin-1
// (one "?" for any other character), and a header line with one member line
// per token.
void writeText(const QString &text);
void writeRecord(const QString &header, const QStringList &tokens);

// Forgets the open conditionals and the include depth (zentpreprocessor.cpp).
void resetPreprocessor();

} // namespace zent
