#include "zentglobal.h"

#include "localreferences.h"
#include "tltom.h"
#include "vqfile.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

QSaveFile ofile;
QStringList files;
QStringList includePaths;
qint32 NumberErrors = 0;
qint32 NumberWarnings = 0;
QMap<QString, QString> defines;
qint32 OK_ProcessLine = 1;
QList<qint32> ifdef;
qint32 ProgramIndex = 0;
qint32 DataIndex = 0;
QMap<QString, int> op_codes;
QSet<QString> filesRead;

namespace {

// For each open conditional: whether one of its branches has been taken
// (or the whole conditional lies in a skipped region), so that later
// "#elseif" and "#else" branches stay skipped.
QList<bool> ifdefTaken;
int includeDepth = 0;

const QString blank = QStringLiteral(" ");
const QString memberIndent = QStringLiteral("     ");

// One byte per character: Latin-1 as it is, any other character (a
// surrogate pair included) as one "?".
QByteArray latin1Bytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = text.at(i).unicode();
        if (u < 0x100) {
            out += char(u);
            continue;
        }
        out += '?';
        if (QChar::isHighSurrogate(u) && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return out;
}

void writeText(const QString &text)
{
    if (ofile.isOpen())
        ofile.write(latin1Bytes(text));
}

// A header line and one member line per token.
void writeRecord(const QString &header, const QStringList &tokens)
{
    QString text = header;
    text += QLatin1Char('\n');
    for (const QString &token : tokens) {
        text += memberIndent;
        text += token;
        text += QLatin1Char('\n');
    }
    writeText(text);
}

QString num(int n)
{
    return QString::number(n);
}

bool startsWithChar(const QString &s, char c)
{
    return !s.isEmpty() && s.at(0) == QLatin1Char(c);
}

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
    filesRead.insert(QFileInfo(file).canonicalFilePath());
    while (!file.atEnd()) {
        const QString line = file.DataLine();
        if (!line.isEmpty())
            processLineNumberPassOne(file.LineNo(), openedAs, line);
    }
    file.close();
}

bool parentActive()
{
    return ifdef.isEmpty() || ifdef.last() != 0;
}

// Opens a conditional whose own condition is cond.
void openConditional(bool cond)
{
    const bool active = OK_ProcessLine != 0;
    ifdef.append(OK_ProcessLine);
    OK_ProcessLine = (active && cond) ? 1 : 0;
    ifdefTaken.append(!active || cond);
}

} // namespace

// ---------------------------------------------------------------- diagnostics

int Error(int lineNo, const QString &FileName, const QString &Text)
{
    const QString line = QStringLiteral("compiler error;%1;%2;%3")
                             .arg(QString::number(lineNo), FileName.trimmed(), Text.trimmed());
    qCritical() << line;
    ++NumberErrors;
    return 1;
}

int Warning(int lineNo, const QString &FileName, const QString &Text)
{
    const QString line = QStringLiteral("compiler warning;%1;%2;%3")
                             .arg(QString::number(lineNo), FileName.trimmed(), Text.trimmed());
    qWarning() << line;
    ++NumberWarnings;
    return 1;
}

// ---------------------------------------------------------------- preprocessor

int fileOpenPassOne(int lineNo, QString fileName, QString line)
{
    QString name = line;
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('<'));
    name.remove(QLatin1Char('>'));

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

int processLineNumberPassOne(int lineNo, QString fileName, QString line)
{
    line.replace(QLatin1Char('?'), QLatin1Char('$'));
    const QStringList words = ExtractWord(0, line, QStringLiteral("[ ]"), Qt::SkipEmptyParts);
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
        if (OK_ProcessLine) {
            const int at = line.indexOf(QLatin1String("#if"));
            cond = processLogic(line.mid(at + 3), fileName, lineNo) != 0;
        }
        openConditional(cond);
        return 1;
    }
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
        const QStringList names = ExtractWord(1, line, QStringLiteral("[<> ]"), Qt::SkipEmptyParts);
        for (const QString &name : names)
            fileOpenPassOne(lineNo, fileName, name);
    } else {
        processLineOperationPassOne(lineNo, fileName, line);
    }
    return 1;
}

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

int ResolveDefine(const QString &name, QString &what)
{
    const auto it = defines.constFind(name.simplified());
    if (it == defines.constEnd())
        return 0;
    what = it.value();
    return 1;
}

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
        working.replace(word, blank);
    }
    what = result;
    return 1;
}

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
            if (c != backslash || previous == backslash)
                current += c;
        } else if (delimiters.contains(c)) {
            emitCurrent();
            if (!doNotInclude.contains(c))
                tokens << QString(c);
            skipBlanks(i);
        } else if (c == space) {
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

void ListDefine(QString fileName)
{
    for (auto it = defines.constBegin(); it != defines.constEnd(); ++it) {
        QString raw = it.value();
        QString folded;
        resolveThought(folded, raw, -1, fileName);
        writeText(QStringLiteral("DEFINE,") + it.key() + QLatin1Char(',') + folded + QLatin1Char(',')
                  + fileName + QLatin1Char('\n'));
    }
}

// ---------------------------------------------------------------- translation

const LANG_OP opCodeTable[] = {
    {"GOTO", 10}, {"GOSUB", 11}, {"RETURN", 12}, {"EXIT", 13},
    {"IFL", 100}, {"IFLE", 101}, {"IFE", 102}, {"IFG", 103}, {"IFGE", 104}, {"IFNE", 105},
    {"INC", 300}, {"DEC", 301}, {"REV", 302}, {"RRL", 303}, {"RRR", 304},
    {"LOG", 400}, {"EXP", 401}, {"SQR", 402}, {"COS", 403}, {"COSH", 404}, {"FABS", 405},
    {"FLOOR", 406}, {"ACOS", 407}, {"ACOSH", 408},
    {"AND", 409}, {"OR", 410}, {"XOR", 411},
    {"ATAN", 412}, {"ATANH", 413}, {"SIN", 414}, {"SINH", 415}, {"TAN", 416}, {"TANH", 417},
    {"MASK", 418}, {"BALANCE", 419},
    {"UPDATE", 600},
    {"ADD", 700}, {"SUB", 701}, {"MUL", 702}, {"DIV", 703},
    {"MOV", 800}, {"FILL", 801},
    {"SET_CONDITION", 900}, {"CLEAR_CONDITION", 901}, {"STATE_CONDITION", 902},
    {"SET_TRANSITION", 903}, {"MULTI_TIMER", 904},
    {"PRINT", 1001}, {"PRINT_LINE_NBR", 1002},
    {"VAR", 1100}, {"VARNZ", 1101}, {"SUM", 1102}, {"SUMNZ", 1103}, {"AVG", 1104},
    {"AVGNZ", 1105}, {"MAP", 1106}, {"MAX", 1107}, {"MAXNZ", 1108}, {"MIN", 1109},
    {"MINNZ", 1110}, {"ALIGNL", 1111},
    {"SIZEOF", 1200},
};
const int opCodeTableSize = int(sizeof opCodeTable / sizeof opCodeTable[0]);

void initOpCodes()
{
    for (const LANG_OP &op : opCodeTable)
        op_codes.insert(QLatin1String(op.opCodeName), op.opCode);
}

int IsOpCodeFind(const QString &key, QString &value)
{
    const auto it = op_codes.constFind(key.toUpper());
    if (it == op_codes.constEnd())
        return -1;
    value = QString::number(it.value());
    return 1;
}

int processLineOperationPassOne(int lineNo, QString fileName, QString line)
{
    QStringList tokens = getToken(lineNo, fileName, line, QStringLiteral(",[] "), QStringLiteral(", "));
    correctQuote(tokens);
    if (tokens.isEmpty())
        return 0;

    QStringList folded;
    folded.reserve(tokens.size());
    for (QString &token : tokens) {
        if (token == QLatin1String("[") || token == QLatin1String("]")
            || token.contains(QLatin1Char('"'))) {
            folded << token;
            continue;
        }
        QString value;
        QString result;
        if (findDefine(token, value))
            resolveThought(result, value, lineNo, fileName);
        else
            resolveThought(result, token, lineNo, fileName);
        folded << result;
    }

    const QString &first = folded.at(0);
    if (startsWithChar(first, '@')) {
        processData(folded, lineNo, fileName);
    } else if (startsWithChar(first, '$')) {
        processAddress(folded, lineNo, fileName);
    } else if (first.contains(QLatin1String("ATTACH"))) {
        processAttachments(folded, lineNo, fileName);
    } else if (first.contains(QLatin1String("NOTIFY"))) {
        processNotifiers(folded, lineNo, fileName);
    } else {
        processInstruction(folded, lineNo, fileName);
    }
    return 1;
}

int processInstruction(QStringList tokens, int lineNo, QString fileName)
{
    if (!tokens.isEmpty() && tokens.at(0).contains(QLatin1String("ENDPROC"))) {
        processLocalRef(lineNo, fileName);
        return 1;
    }
    const QString first = tokens.value(0);
    QString number;
    if (IsOpCodeFind(first, number) != 1) {
        Error(lineNo, fileName, QStringLiteral("E012 instruction does not exist ") + first);
        return 1;
    }
    writeRecord(QStringLiteral("INSTRUCTIONS,") + num(ProgramIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + number + QLatin1Char(',') + fileName,
                tokens);
    ++ProgramIndex;
    return 1;
}

int processLocalRef(int lineNo, QString fileName)
{
    if (!areWeLocal()) {
        Error(lineNo, fileName, QStringLiteral("E013 return with no START "));
        return 1;
    }
    QString label;
    getLocalLabel(label);
    int index = 0;
    QString local;
    while (getLocalRefName(local)) {
        writeText(QStringLiteral("DATA,LOCAL,") + label + QLatin1Char(',') + num(index) + QLatin1Char(',')
                  + fileName + QLatin1Char('\n') + memberIndent + local);
        ++index;
    }
    writeText(QStringLiteral("ENDPROC,") + label + QLatin1Char(',') + num(ProgramIndex) + QLatin1Char(',')
              + num(lineNo) + QLatin1Char(',') + fileName + QLatin1Char('\n'));
    pop_backLocalLabel();
    return 1;
}

// ---------------------------------------------------------------- constant folding

namespace {

// "%" is cut out like the other operators, so that a remainder such as 7%2 is
// computed rather than read as its first number.
const QString foldDelimiters = QStringLiteral("()[]|=^&,+-/*%\"");

bool isOperatorToken(const QString &token)
{
    if (token.isEmpty())
        return false;
    switch (token.at(0).unicode()) {
    case '%': case '&': case '*': case '+': case '-': case '/': case '^': case '|':
        return true;
    default:
        return false;
    }
}

TLTOM apply(QChar op, const TLTOM &a, const TLTOM &b)
{
    switch (op.unicode()) {
    case '%': return a % b;
    case '&': return a & b;
    case '*': return a * b;
    case '-': return a - b;
    case '/': return a / b;
    case '^': return a ^ b;
    case '|': return a | b;
    default: return a + b;
    }
}

} // namespace

int resolveThought(QString &dst, QString &line, int lineNo, QString fileName)
{
    QStringList tokens = getToken(lineNo, fileName, line, foldDelimiters, QStringLiteral(","));
    for (QString &token : tokens) {
        if (token.size() == 1 && foldDelimiters.contains(token.at(0)))
            continue;
        const QChar c = token.at(0);
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'))
            continue;
        QString value;
        if (findDefine(token, value))
            token = value;
    }
    while (resolvePrens(tokens, lineNo, fileName)) {
    }
    dst = resolveMath(tokens, lineNo, fileName);
    return 1;
}

int resolvePrens(QStringList &tokens, int lineNo, QString fileName)
{
    const bool label = !tokens.isEmpty() && startsWithChar(tokens.at(0), '$');
    int open = -1;
    for (int i = 0; i < tokens.size(); ++i) {
        if (startsWithChar(tokens.at(i), '('))
            open = i;
    }
    if (label && open >= 0) {
        Error(lineNo, fileName, QStringLiteral("E023 Address Label Contains delimiter "));
        return 0;
    }
    if (open < 0)
        return 0;
    int close = -1;
    for (int j = open + 1; j < tokens.size(); ++j) {
        if (startsWithChar(tokens.at(j), ')')) {
            close = j;
            break;
        }
    }
    if (close < 0) {
        Error(lineNo, fileName, QStringLiteral("E011 missing ) "));
        return 0;
    }
    const QString result = resolveMath(tokens.mid(open + 1, close - open - 1), lineNo, fileName);
    tokens[open] = result;
    tokens.erase(tokens.begin() + open + 1, tokens.begin() + close + 1);
    return 1;
}

QString resolveMath(QStringList tokens, int lineNo, QString fileName)
{
    Q_UNUSED(lineNo)
    Q_UNUSED(fileName)
    TLTOM accumulator;
    QChar op = QLatin1Char('+');
    for (const QString &token : qAsConst(tokens)) {
        if (isOperatorToken(token)) {
            op = token.at(0);
            continue;
        }
        accumulator = apply(op, accumulator, TLTOM(QVariant(token)));
    }
    return accumulator.text();
}

QString mergeTwo(const QString &first, const QString &second)
{
    QString result(QLatin1Char('"'));
    for (const QString *text : {&first, &second}) {
        const int n = text->size();
        for (int i = 0; i < n; ++i) {
            const QChar c = text->at(i);
            if (c == QLatin1Char('\\') && i + 1 < n) {
                result += text->at(++i);
            } else if (c != QLatin1Char('"')) {
                result += c;
            }
        }
    }
    result += QLatin1Char('"');
    return result;
}

void correctQuote(QStringList &tokens)
{
    // After a change the scan goes back two places: only the pairs and
    // triples that include the changed token can have changed.
    int i = 0;
    while (i < tokens.size() - 1) {
        const int restart = qMax(0, i - 2);
        const QString token = tokens.at(i);
        QString value;
        if (!startsWithChar(token, '"')) {
            if (findDefine(token, value) && startsWithChar(value, '"')) {
                tokens[i] = value;
                i = restart;
            } else {
                ++i;
            }
            continue;
        }
        const QString next = tokens.at(i + 1);
        if (startsWithChar(next, '"')) {
            tokens[i] = mergeTwo(token, next);
            tokens.removeAt(i + 1);
            i = restart;
            continue;
        }
        if (!startsWithChar(next, '+')) {
            ++i;
            continue;
        }
        const bool plusAlone = next.size() == 1;
        if (plusAlone && i + 2 >= tokens.size()) {
            ++i;
            continue;
        }
        const QString partner = plusAlone ? tokens.at(i + 2) : next.mid(1).trimmed();
        QString merged;
        if (startsWithChar(partner, '"'))
            merged = mergeTwo(token, partner);
        else if (findDefine(partner, value))
            merged = mergeTwo(token, value);
        else {
            ++i;
            continue;
        }
        tokens[i] = merged;
        tokens.removeAt(i + 1);
        if (plusAlone)
            tokens.removeAt(i + 1);
        i = restart;
    }
}

// ---------------------------------------------------------------- writers

int processData(QStringList tokens, int lineNo, QString fileName)
{
    if (tokens.isEmpty())
        return 0;
    if (areWeLocal()) {
        QString text = num(lineNo) + QLatin1Char('\n');
        for (const QString &token : qAsConst(tokens))
            text += memberIndent + token + QLatin1Char('\n');
        add_LocalRefName(text);
        return 1;
    }
    writeRecord(QStringLiteral("DATA,GLOBAL,") + num(DataIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + tokens.at(0) + QLatin1Char(',') + fileName,
                tokens);
    DataIndex = qint32(quint32(DataIndex) + quint32(tokens.size()));
    return 1;
}

int processAddress(QStringList tokens, int lineNo, QString fileName)
{
    writeRecord(QStringLiteral("ADDRESS,") + num(ProgramIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + fileName,
                tokens);
    if (tokens.size() > 1 && tokens.at(1).contains(QLatin1String("START")))
        push_backLocalLabel(tokens.at(0));
    return 1;
}

int processAttachments(QStringList tokens, int lineNo, QString fileName)
{
    writeRecord(QStringLiteral("ATTACH,") + num(lineNo) + QLatin1Char(',') + fileName, tokens);
    return 1;
}

int processNotifiers(QStringList tokens, int lineNo, QString fileName)
{
    writeRecord(QStringLiteral("NOTIFY,") + num(ProgramIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + fileName,
                tokens);
    return 1;
}
