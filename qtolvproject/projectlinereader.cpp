#include "projectlinereader.h"

ProjectLineReader::ProjectLineReader(const QString &name) : QFile(name) {}

ProjectLineReader::~ProjectLineReader()
{
    close();
}

void ProjectLineReader::Reset()
{
    seek(0);
}

void ProjectLineReader::skipLineFeedAfterReturn()
{
    // CR LF ends one line, not two: a continued line in a file written on
    // another system still continues.
    char c;
    if (getChar(&c) && c != '\n')
        ungetChar(c);
}

void ProjectLineReader::discardRestOfLine()
{
    char c;
    while (getChar(&c)) {
        if (c == '\n')
            break;
        if (c == '\r') {
            skipLineFeedAfterReturn();
            break;
        }
    }
}

QByteArray ProjectLineReader::getStrippedLine()
{
    QByteArray out;
    bool inQuotes = false;
    int previous = -1; // no byte yet
    char c;
    while (getChar(&c)) {
        if (c == '"' && previous != '\\')
            inQuotes = !inQuotes;
        if (c == '\n')
            break;
        if (c == '\r') {
            skipLineFeedAfterReturn();
            break;
        }
        if (!inQuotes && c == '\t')
            c = ' ';
        if (c == ' ') {
            if (inQuotes)
                out += c;
            if (previous != ' ')
                out += c;
        } else if (c == '/' && !inQuotes && previous == '/') {
            // "//" starts a comment: take the first slash back and drop the rest.
            out.chop(1);
            discardRestOfLine();
            break;
        } else {
            out += c;
        }
        previous = static_cast<unsigned char>(c);
    }
    return out;
}

QString ProjectLineReader::DataLine()
{
    QString result;
    for (;;) {
        if (atEnd())
            break;
        const QString text = QString::fromUtf8(getStrippedLine());
        const int backslash = text.indexOf(QLatin1Char('\\'));
        if (backslash >= 0 && backslash == text.size() - 1) {
            // Continued: the next physical line joins without a separator.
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
