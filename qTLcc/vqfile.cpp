/*
 * Turns the physical lines of a source into logical ones. DataLine asks getStrippedLine for one
 * cleaned line at a time, counts it, and goes on joining while the text ends in a backslash.
 * getStrippedLine works byte by byte with a quote state, and DataLine decodes its bytes as UTF-8
 * once the whole line is together.
 */
#include "vqfile.h"

VQFile::VQFile(const QString &name) : QFile(name) {}

VQFile::~VQFile()
{
    close();
}

int VQFile::LineNo() const
{
    return lineNo;
}

void VQFile::Reset()
{
    lineNo = 0;
    seek(0);
}

void VQFile::discardRestOfLine()
{
    char c;
    while (getChar(&c)) {
        if (c == '\n')
            break;
    }
}

QByteArray VQFile::getStrippedLine()
{
    QByteArray out;
    bool inQuotes = false;
    int previous = -1; // no byte yet
    char c;
    while (getChar(&c)) {
        if (c == '"' && previous != '\\')
            inQuotes = !inQuotes;
        if (c == '\r' || c == '\n')
            break;
        if (!inQuotes && c == '\t')
            c = ' ';
        if (c == ' ') {
            // A single blank inside quotes is added twice here and brought back to one by the
            // replace at the end of DataLine, so the two belong together.
            if (inQuotes)
                out += c;
            if (previous != ' ')
                out += c;
        } else if (c == '/') {
            if (inQuotes || previous != '/') {
                out += c;
            } else {
                // "//" starts a comment: take the first slash back and drop the rest.
                if (out.endsWith('/'))
                    out.chop(1);
                discardRestOfLine();
                break;
            }
        } else if (c == '\\' && !inQuotes) {
            // The backslash stays as the last byte, which is how DataLine recognises a continued
            // line; whatever follows it is dropped.
            out += c;
            discardRestOfLine();
            break;
        } else {
            out += c;
        }
        previous = static_cast<unsigned char>(c);
    }
    return out;
}

QString VQFile::DataLine()
{
    QString result;
    for (;;) {
        // A continuation that runs into the end of the file returns what has been joined so far.
        if (atEnd())
            return result;
        QByteArray bytes = getStrippedLine();
        ++lineNo;
        const int nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        QString text = QString::fromUtf8(bytes);
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));

        const int backslash = text.indexOf(QLatin1Char('\\'));
        if (backslash >= 0 && backslash == text.size() - 1) {
            // Continuation: the next physical line joins without a separator.
            result += text.leftRef(backslash);
            continue;
        }
        result += text;
        if (!result.isEmpty())
            break;
    }
    result.replace(QLatin1String("  "), QLatin1String(" "));
    return result;
}
