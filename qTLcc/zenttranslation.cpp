// The compiler's statement translation: opcodes, instructions and the
// private data of procedures.
#include "zentglobal.h"

#include "localreferences.h"
#include "zentinternal.h"

#include <QDebug>

using namespace zent;

// Names must be in upper case here, because IsOpCodeFind converts its key before the lookup.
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
// Counted here because the header declares the array without a size, so sizeof cannot be applied
// to it elsewhere.
const int opCodeTableSize = int(sizeof opCodeTable / sizeof opCodeTable[0]);

// Must run after resetCompilerState, which empties the map, and before the first statement or
// define is handled.
void initOpCodes()
{
    for (const LANG_OP &op : opCodeTable)
        op_codes.insert(QLatin1String(op.opCodeName), op.opCode);
}

// A miss gives -1, not 0, so callers have to compare with 1; a plain truth test would accept it.
int IsOpCodeFind(const QString &key, QString &value)
{
    const auto it = op_codes.constFind(key.toUpper());
    if (it == op_codes.constEnd())
        return -1;
    value = QString::number(it.value());
    return 1;
}

// Translates one statement: cut into tokens, join quoted texts, fold each token, then choose the
// writer by the first folded token. A define can therefore supply the first word too.
int processLineOperationPassOne(int lineNo, QString fileName, QString line)
{
    QStringList tokens = getToken(lineNo, fileName, line, QStringLiteral(",[] "), QStringLiteral(", "));
    // Joining comes before folding, since quoted tokens are passed through unfolded below.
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
        // These marks and words are tested before opcodes and are case sensitive, whereas opcode
        // names match in either case.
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

// Returns 1 even after an error, so failure shows only in NumberErrors.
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
    // Advances only after a record is written, so a rejected statement leaves no gap in the
    // numbering.
    ++ProgramIndex;
    return 1;
}

// Closes a procedure at ENDPROC: one DATA,LOCAL record for each private name, numbered from 0,
// then the ENDPROC record. Outside a procedure it reports E013 and writes nothing.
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
    // ENDPROC takes no instruction number itself: ProgramIndex here is the index the next
    // instruction will get.
    writeText(QStringLiteral("ENDPROC,") + label + QLatin1Char(',') + num(ProgramIndex) + QLatin1Char(',')
              + num(lineNo) + QLatin1Char(',') + fileName + QLatin1Char('\n'));
    // The label is given up last, after the records that carry it are written.
    pop_backLocalLabel();
    return 1;
}
