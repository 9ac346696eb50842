// The compiler's constant folding of expressions.
#include "zentglobal.h"

#include "tltom.h"
#include "zentinternal.h"

#include <QDebug>

using namespace zent;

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

// Anything but the listed operators means addition, which is also how resolveMath takes in its
// first operand.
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

// Folds an expression to one text: defines are put in, parentheses are folded from the inside out,
// and resolveMath reduces the rest. The return value is 1 even when an error was reported on the
// way.
int resolveThought(QString &dst, QString &line, int lineNo, QString fileName)
{
    QStringList tokens = getToken(lineNo, fileName, line, foldDelimiters, QStringLiteral(","));
    for (QString &token : tokens) {
        if (token.size() == 1 && foldDelimiters.contains(token.at(0)))
            continue;
        // getToken never emits an empty token, so at(0) is valid. Numbers are passed over because
        // only names are looked up.
        const QChar c = token.at(0);
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-'))
            continue;
        QString value;
        if (findDefine(token, value))
            token = value;
    }
    // Each successful call replaces a pair of parentheses by one token, so the list shrinks and
    // the loop ends; an error returns 0 and ends it as well.
    while (resolvePrens(tokens, lineNo, fileName)) {
    }
    dst = resolveMath(tokens, lineNo, fileName);
    return 1;
}

int resolvePrens(QStringList &tokens, int lineNo, QString fileName)
{
    const bool label = !tokens.isEmpty() && startsWithChar(tokens.at(0), '$');
    // The last "(" has no other "(" behind it, so together with the next ")" it forms an innermost
    // pair that resolveMath can fold without meeting parentheses.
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
    // For 2*(3+4) open is 2 and close is 6: the result takes the place of "(", tokens 3 to 6 go,
    // and 2 * 7 remains.
    tokens[open] = result;
    tokens.erase(tokens.begin() + open + 1, tokens.begin() + close + 1);
    return 1;
}

// Works strictly from left to right without operator precedence: 2+3*4 is folded as (2+3)*4. Of
// several operators in a row the last one counts.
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

// Joins two texts into one quoted text: "ab" and "cd" give "abcd". Bare quotes drop out, and of a
// backslash pair only the second character is kept. An unquoted argument, such as the plain value
// of a define, is accepted too.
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
    // The scan ends because each change either removes a token or turns an unquoted one into a
    // quoted one, which is never turned back. An empty list is left alone.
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
        // The plus sign may stand alone or be glued to the name behind it, as in +NAME, because
        // the statement tokens are not cut at "+".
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
