// The compiler's writers of the intermediate file.
#include "zentglobal.h"

#include "localreferences.h"
#include "zentinternal.h"

// The linker opens a new block at a line that does not start with a space, so the indent must
// begin with one to keep members under their header.
const QString zent::memberIndent = QStringLiteral("     ");

namespace {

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

} // namespace

void zent::writeText(const QString &text)
{
    // While ofile is closed the text is dropped and nothing is reported.
    if (ofile.isOpen())
        ofile.write(latin1Bytes(text));
}

void zent::writeRecord(const QString &header, const QStringList &tokens)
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

using namespace zent;

int processData(QStringList tokens, int lineNo, QString fileName)
{
    if (tokens.isEmpty())
        return 0;
    if (areWeLocal()) {
        // The line number goes ahead of the tokens, the order in which the linker's DataLocal
        // reads it before the label.
        QString text = num(lineNo) + QLatin1Char('\n');
        for (const QString &token : qAsConst(tokens))
            text += memberIndent + token + QLatin1Char('\n');
        add_LocalRefName(text);
        return 1;
    }
    // Header fields 2 to 5 are index, line, label and file, the positions from which DataGlobal
    // reads them back.
    writeRecord(QStringLiteral("DATA,GLOBAL,") + num(DataIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + tokens.at(0) + QLatin1Char(',') + fileName,
                tokens);
    // The index moves on by the token count, so 6 tokens take it from 10 to 16. The sum is
    // unsigned because signed overflow is undefined.
    DataIndex = qint32(quint32(DataIndex) + quint32(tokens.size()));
    return 1;
}

int processAddress(QStringList tokens, int lineNo, QString fileName)
{
    writeRecord(QStringLiteral("ADDRESS,") + num(ProgramIndex) + QLatin1Char(',') + num(lineNo)
                    + QLatin1Char(',') + fileName,
                tokens);
    // Only a label whose second token contains START is passed on; other labels are just written.
    if (tokens.size() > 1 && tokens.at(1).contains(QLatin1String("START")))
        push_backLocalLabel(tokens.at(0));
    return 1;
}

int processAttachments(QStringList tokens, int lineNo, QString fileName)
{
    // This header carries no index, so line and file sit in fields 1 and 2, where AttachLinks
    // looks for them.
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
