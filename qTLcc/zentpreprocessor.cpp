// The compiler's preprocessor: source and include files, defines and
// conditional compilation, and the line pass that hands statements on.
#include "zentglobal.h"

#include "tltom.h"
#include "vqfile.h"
#include "zentinternal.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

using namespace zent;

namespace {

// For each open conditional: whether one of its branches has been taken
// (or the whole conditional lies in a skipped region), so that later
// "#elseif" and "#else" branches stay skipped.
QList<bool> ifdefTaken;
// Files currently being read through fileOpenPassOne, the outermost source included.
int includeDepth = 0;

const QString blank = QStringLiteral(" ");

// Keeps each pattern after its first use, because ExtractWord runs for every line and would
// otherwise build the expression anew each time.
const QRegularExpression &cachedPattern(const QString &pattern)
{
    static QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern));
    return it.value();
}

bool isIsolateDelimiter(QChar c)
{
    switch (c.unicode()) {
    case ' ': case '&': case '(': case ')': case '*': case '+': case ',': case '-':
    case '/': case '=': case '[': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Reads a source or include file line by line through the line pass.
void readThrough(VQFile &file, const QString &openedAs)
{
    // The canonical path makes one entry of a file reached by different routes. The set only
    // records: a file named twice is read twice.
    filesRead.insert(QFileInfo(file).canonicalFilePath());
    while (!file.atEnd()) {
        const QString line = file.DataLine();
        if (!line.isEmpty())
            processLineNumberPassOne(file.LineNo(), openedAs, line);
    }
    file.close();
}

// The last entry of ifdef is the line state from before the innermost conditional, so it tells
// whether the surrounding region is active.
bool parentActive()
{
    return ifdef.isEmpty() || ifdef.last() != 0;
}

// Opens a conditional whose own condition is cond.
void openConditional(bool cond)
{
    // ifdef and ifdefTaken grow together here and shrink together at "#endif". Inside a skipped
    // region the conditional is entered as already taken, so none of its later branches can switch
    // lines on.
    const bool active = OK_ProcessLine != 0;
    ifdef.append(OK_ProcessLine);
    OK_ProcessLine = (active && cond) ? 1 : 0;
    ifdefTaken.append(!active || cond);
}

} // namespace

void zent::resetPreprocessor()
{
    ifdefTaken.clear();
    includeDepth = 0;
}

// Tries the name as given, then below each include directory in order, and reads the first
// candidate that opens. A relative name is looked up from the working directory, not from the
// directory of the including file.
int fileOpenPassOne(int lineNo, QString fileName, QString line)
{
    QString name = line;
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('>'));

    // A source opened through this function raises the depth to 1, so its 200th nested include is
    // requested at depth 200 and passes, while the next one, at 201, is refused. This also ends a
    // file that includes itself.
    if (includeDepth > MaxIncludeDepth) {
        Error(lineNo, fileName, QStringLiteral("E021 include nesting too deep ") + name);
        return 0;
    }

    QStringList candidates{name};
    for (const QString &dir : qAsConst(includePaths))
        candidates << dir + QLatin1Char('/') + name;
    for (const QString &candidate : qAsConst(candidates)) {
        VQFile file(candidate);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        ++includeDepth;
        readThrough(file, candidate);
        --includeDepth;
        return 1;
    }
    Error(lineNo, fileName, QStringLiteral("E020 Could not open this file") + blank + name);
    return 0;
}

// Handles one logical line. Conditional directives come first and are followed even in skipped
// regions, so that each "#endif" closes its own conditional; all other lines count only while
// OK_ProcessLine is nonzero.
int processLineNumberPassOne(int lineNo, QString fileName, QString line)
{
    // From here on "?" and "$" are the same character, so a statement starting with either one
    // reaches processAddress.
    line.replace(QLatin1Char('?'), QLatin1Char('$'));
    const QStringList words = ExtractWord(0, line, QStringLiteral("[ ]"), Qt::SkipEmptyParts);
    // DataLine can return a line holding just a blank, which has no words.
    if (words.isEmpty())
        return 0;
    const QString &directive = words.at(0);
    const QString operand = words.value(1);
    QString unused;

    if (directive == QLatin1String("#ifdef")) {
        openConditional(findDefine(operand, unused) != 0);
        return 1;
    }
    if (directive == QLatin1String("#ifndef")) {
        openConditional(findDefine(operand, unused) == 0);
        return 1;
    }
    if (directive == QLatin1String("#if")) {
        bool cond = false;
        // A skipped "#if" is not evaluated, so its expression cannot raise errors; it is still
        // opened to keep the nesting right.
        if (OK_ProcessLine) {
            const int at = line.indexOf(QLatin1String("#if"));
            cond = processLogic(line.mid(at + 3), fileName, lineNo) != 0;
        }
        openConditional(cond);
        return 1;
    }
    // Unlike "#if", this takes a define name and no expression. With A undefined and B defined,
    // "#ifdef A" leaves taken false, "#elseif B" switches lines on and sets it, and a following
    // "#else" is skipped.
    if (directive == QLatin1String("#elseif")) {
        const bool defined = findDefine(operand, unused) != 0;
        if (ifdefTaken.isEmpty()) {
            OK_ProcessLine = (OK_ProcessLine == 0 && defined) ? 1 : 0;
        } else if (!ifdefTaken.last() && parentActive() && defined) {
            OK_ProcessLine = 1;
            ifdefTaken.last() = true;
        } else {
            OK_ProcessLine = 0;
        }
        return 1;
    }
    if (directive == QLatin1String("#else")) {
        if (ifdefTaken.isEmpty()) {
            OK_ProcessLine = OK_ProcessLine == 0 ? 1 : 0;
        } else {
            OK_ProcessLine = ifdefTaken.last() ? 0 : 1;
            // Marking the branch as taken keeps a second "#else" or a late "#elseif" skipped.
            ifdefTaken.last() = true;
        }
        return 1;
    }
    if (directive == QLatin1String("#endif")) {
        if (!ifdef.isEmpty()) {
            OK_ProcessLine = ifdef.takeLast();
            ifdefTaken.removeLast();
            return 1;
        }
        // Lines are switched on again because an "#else" or "#elseif" without an open conditional
        // may have switched them off.
        OK_ProcessLine = 1;
        Error(lineNo, fileName, QStringLiteral("E019 #endif without #ifdef or #if"));
        return 0;
    }

    if (OK_ProcessLine == 0)
        return 1;

    if (directive == QLatin1String("#define")) {
        stuffDefine(lineNo, fileName, line);
    } else if (directive == QLatin1String("#undef")) {
        removeDefine(lineNo, fileName, line);
    } else if (directive == QLatin1String("#include")) {
        // Splitting at blanks and angle brackets allows several files on one line; the position 1
        // leaves out the directive itself.
        const QStringList names = ExtractWord(1, line, QStringLiteral("[<> ]"), Qt::SkipEmptyParts);
        for (const QString &name : names)
            fileOpenPassOne(lineNo, fileName, name);
    } else {
        // An unknown word starting with "#" also ends up here and is treated as a statement.
        processLineOperationPassOne(lineNo, fileName, line);
    }
    return 1;
}

// Stores the value as raw text; folding waits until the define is used. "#define LIMIT 5 + 3"
// stores "5 + 3" under LIMIT, and a name without a value gets an empty text but still counts as
// defined.
int stuffDefine(int lineNo, QString fileName, QString line)
{
    line.remove(QLatin1String("#define"));
    line = line.trimmed();
    const int sp = line.indexOf(QLatin1Char(' '));
    const QString name = sp < 0 ? line : line.left(sp);
    const QString value = sp < 0 ? QString() : line.mid(sp + 1).trimmed();

    static const char *const pragmas[] = {"ATTACH", "START", "DEFINE", "ENDPROC"};
    for (const char *pragma : pragmas) {
        if (name.compare(QLatin1String(pragma), Qt::CaseInsensitive) == 0) {
            Error(lineNo, fileName, QStringLiteral("E014 cannot define, this is a lang pragma ") + name);
            return 0;
        }
    }
    QString existing;
    // A second definition is an error and leaves the first value in place; "#undef" has to come
    // first.
    if (findDefine(name, existing)) {
        Error(lineNo, fileName, QStringLiteral("E010 already defined ") + name);
        return 0;
    }
    QString number;
    if (IsOpCodeFind(name, number) == 1) {
        Error(lineNo, fileName, QStringLiteral("E017 is a operation code ") + name);
        return 0;
    }
    defines.insert(name, value);
    return 1;
}

// Returns how many names were removed. As values are stored raw, other defines that mention a
// removed name expand differently from now on.
int removeDefine(int lineNo, QString fileName, QString line)
{
    line.remove(QLatin1String("#undef"));
    const QStringList names = ExtractWord(0, line, QStringLiteral("[ ]"), Qt::SkipEmptyParts);
    int removed = 0;
    for (const QString &name : names) {
        if (defines.remove(name) > 0)
            ++removed;
        else
            Warning(lineNo, fileName, QStringLiteral("E015 could not '#undef' ") + name);
    }
    return removed;
}

// Looks up a single name and gives its raw value, without expanding names inside it; findDefine
// builds on this. On a miss what stays unchanged.
int ResolveDefine(const QString &name, QString &what)
{
    const auto it = defines.constFind(name.simplified());
    if (it == defines.constEnd())
        return 0;
    what = it.value();
    return 1;
}

// Finds the first word that starts with an ASCII letter and runs up to a delimiter: "3*SIZE_2+1"
// gives "SIZE_2". Returns 0 when the text holds no letter.
int isolateAsc(const QString &str, QString &what)
{
    // Works on the characters themselves, so that a word holding characters
    // outside Latin-1 is found again in the text it came from.
    const int n = str.size();
    int i = 0;
    while (i < n && !isAsciiLetter(str.at(i)))
        ++i;
    if (i == n)
        return 0;
    const int begin = i;
    while (i < n && !isIsolateDelimiter(str.at(i)))
        ++i;
    what = str.mid(begin, i - begin);
    return 1;
}

// Expands the names in the define's own text by one level. With A as "B+1", B as "C" and C as "2",
// A gives "C+1"; resolveThought then looks up the remaining C itself.
int findDefine(const QString &name, QString &what)
{
    QString raw;
    if (!ResolveDefine(name, raw))
        return 0;
    QString result = raw;
    QString working = raw;
    QString word;
    // Every pass removes at least one letter from the working copy.
    while (isolateAsc(working, word)) {
        QString value;
        if (ResolveDefine(word, value))
            result.replace(word, value);
        // Blanking the word in the working copy, and never putting its value there, is what keeps
        // defines that refer to each other from looping.
        working.replace(word, blank);
    }
    what = result;
    return 1;
}

// Cuts a text at blanks and delimiters; a quoted text becomes one token with its quotes.
// Delimiters are tokens too unless doNotInclude lists them: with ",[] " and ", " the line MOV [A],
// 5 gives MOV, [, A, ] and 5.
QStringList getToken(int lineNo, QString fileName, QString &src, QString delimiters,
                     QString doNotInclude)
{
    Q_UNUSED(lineNo)
    Q_UNUSED(fileName)
    const QString text = src.trimmed();
    const int n = text.size();
    QStringList tokens;
    QString current;
    bool inQuotes = false;
    QChar previous;
    const QChar quote(QLatin1Char('"'));
    const QChar backslash(QLatin1Char('\\'));
    const QChar space(QLatin1Char(' '));

    auto emitCurrent = [&] {
        if (!current.isEmpty())
            tokens << current;
        current.clear();
    };
    auto skipBlanks = [&](int &i) {
        while (i + 1 < n && text.at(i + 1) == space)
            ++i;
    };

    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == quote) {
            // Starting afresh drops unfinished text directly before the quote. In "a"+"b" the plus
            // sign vanishes this way when it is no delimiter, and correctQuote joins the two
            // neighbours.
            if (!inQuotes)
                current = quote;
            else
                current += quote;
            if (previous != backslash) {
                inQuotes = !inQuotes;
                if (!inQuotes) {
                    emitCurrent();
                    skipBlanks(i);
                }
            }
        } else if (inQuotes) {
            // The escaping backslash itself is dropped, so \" leaves just the quote in the token.
            if (c != backslash || previous == backslash)
                current += c;
        } else if (delimiters.contains(c)) {
            emitCurrent();
            if (!doNotInclude.contains(c))
                tokens << QString(c);
            skipBlanks(i);
        } else if (c == space) {
            // Blanks end a token even when the caller does not list them as a delimiter, as in
            // resolveThought.
            emitCurrent();
            skipBlanks(i);
        } else if (!doNotInclude.contains(c)) {
            current += c;
        }
        previous = c;
    }
    emitCurrent();
    return tokens;
}

// Splits at a pattern and leaves out the first WordPosition words; too few words give an empty
// list.
QStringList ExtractWord(int WordPosition, const QString &from_this, const QString &delimitors,
                        Qt::SplitBehavior behavior)
{
    // The text is split as it stands: characters outside ASCII pass unchanged.
    const int nul = from_this.indexOf(QChar(0));
    const QString text = nul < 0 ? from_this : from_this.left(nul);
    if (WordPosition >= text.size())
        return {};
    QStringList words = text.split(cachedPattern(delimitors), behavior);
    if (WordPosition > 0)
        words = words.mid(WordPosition);
    return words;
}

namespace {

bool isLogicOperatorChar(QChar c)
{
    switch (c.unicode()) {
    case ',': case '=': case '>': case '<': case '!': case '^': case '~':
        return true;
    default:
        return false;
    }
}

// Cuts an "#if" expression into operands and whole operators: blanks only
// separate, a run of operator characters is one operator, and a quoted text
// is one operand with its quotes.
QStringList logicTokens(const QString &expression)
{
    QStringList tokens;
    const int n = expression.size();
    int i = 0;
    while (i < n) {
        const QChar c = expression.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n && !(expression.at(j) == QLatin1Char('"') && expression.at(j - 1) != QLatin1Char('\\')))
                ++j;
            // Steps past the closing quote; the limit covers a text whose quote is never closed.
            j = qMin(j + 1, n);
            tokens << expression.mid(i, j - i);
            i = j;
        } else if (isLogicOperatorChar(c)) {
            int j = i;
            while (j < n && isLogicOperatorChar(expression.at(j)))
                ++j;
            tokens << expression.mid(i, j - i);
            i = j;
        } else {
            int j = i;
            while (j < n && !expression.at(j).isSpace() && !isLogicOperatorChar(expression.at(j))
                   && expression.at(j) != QLatin1Char('"'))
                ++j;
            tokens << expression.mid(i, j - i);
            i = j;
        }
    }
    return tokens;
}

} // namespace

// Evaluates a single comparison: the operand before the first operator against the token after it,
// with anything further ignored. Without an operator, or with one not listed below, the result is
// 0.
int processLogic(QString j1, QString fileName, int lineNo)
{
    const QStringList tokens = logicTokens(j1);
    if (tokens.isEmpty()) {
        Error(lineNo, fileName, QStringLiteral("E022 Logic Error"));
        return 0;
    }
    QString left = tokens.at(0);
    QString op;
    QString right;
    for (int i = 0; i < tokens.size(); ++i) {
        const QString &t = tokens.at(i);
        if (isLogicOperatorChar(t.at(0))) {
            op = t;
            if (i + 1 < tokens.size())
                right = tokens.at(i + 1);
            else
                Error(lineNo, fileName, QStringLiteral("E022 Logic Error"));
            break;
        }
        left = t;
    }

    // Only a define is expanded and folded; any other operand is compared as written. With LEVEL
    // defined as 1+2, the test LEVEL >= 2 compares 3 with 2.
    auto operandValue = [&](const QString &operand) {
        QString value;
        if (!findDefine(operand, value))
            return operand;
        QString folded;
        resolveThought(folded, value, lineNo, fileName);
        return folded;
    };
    const TLTOM a(QVariant(operandValue(left)));
    const TLTOM b(QVariant(operandValue(right)));

    if (op == QLatin1String(">"))
        return a > b;
    if (op == QLatin1String(">="))
        return a >= b;
    if (op == QLatin1String("<"))
        return a < b;
    if (op == QLatin1String("<="))
        return a <= b;
    if (op == QLatin1String("=="))
        return a == b;
    if (op == QLatin1String("!="))
        return a != b;
    return 0;
}

// Writes the defines in name order with their folded values. Errors met while folding carry -1 as
// line number, because no source line belongs to them.
void ListDefine(QString fileName)
{
    for (auto it = defines.constBegin(); it != defines.constEnd(); ++it) {
        // A copy is needed because resolveThought takes its source text by non-const reference.
        QString raw = it.value();
        QString folded;
        resolveThought(folded, raw, -1, fileName);
        writeText(QStringLiteral("DEFINE,") + it.key() + QLatin1Char(',') + folded + QLatin1Char(',')
                  + fileName + QLatin1Char('\n'));
    }
}
