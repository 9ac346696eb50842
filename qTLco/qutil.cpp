/*
 * Turns the text of intermediate-file blocks into tokens, numbers and element values, and writes
 * those values as bytes to the program file. Block headers pass through getToken to become a
 * position, while member lines are joined into one default-value string that writeElements later
 * splits and converts. The write functions return nothing: a short write sets a file-wide flag,
 * which ProgramFile::commit reads before the output is accepted. ProgramFile::open clears that
 * flag, so only one output can be tracked at a time. The error count is separate and is not
 * touched by opening a file.
 */
#include "qutil.h"

#include <QDebug>

#include <cstdlib>

int NumberErrors = 0;

namespace {
bool s_outputFailed = false;

bool isBlank(char c)
{
    return c == ' ';
}
} // namespace

OT TLCC_BLOCK::getType() const
{
    if (m_lines.isEmpty())
        return NONE;
    const QString &head = m_lines.first();
    struct Kind {
        const char *prefix;
        OT type;
    };
    // Matching is case-sensitive and starts at the first character of the header. No prefix begins
    // another, so the order of the table does not affect the result.
    static const Kind kinds[] = {
        {"DEFINE,", DEFINE},         {"INSTRUCTIONS,", INSTRUCTIONS}, {"ADDRESS,", ADDRESS},
        {"NOTIFY,", NOTIFY},         {"ATTACH,", ATTACH},             {"DATA,LOCAL", DATA_LOCAL},
        {"DATA,GLOBAL", DATA_GLOBAL}, {"ENDPROC,", ENDPROC},
    };
    for (const Kind &k : kinds) {
        if (head.startsWith(QLatin1String(k.prefix)))
            return k.type;
    }
    return NONE;
}

QString TLCC_BLOCK::getLine(int i) const
{
    if (i < 0 || i >= m_lines.size())
        return QString();
    return m_lines.at(i);
}

// Scans once, collecting characters in token until a blank, a delimiter or a closing quote flushes
// it. With comma as delimiter and dropped character, a, "x y",b gives a, "x y" and b. Empty fields
// leave no token: 1,,2 gives two, so positions count only the fields that have text.
QStringList getToken(const QString &src, const QString &delimiters, const QString &doNotInclude)
{
    const QByteArray bytes = src.trimmed().toLatin1();
    const QByteArray delims = delimiters.toLatin1();
    const QByteArray dropped = doNotInclude.toLatin1();
    QStringList list;
    QByteArray token;
    bool inQuote = false;
    char prev = 0;
    const int n = bytes.size();
    auto flush = [&]() {
        if (!token.isEmpty())
            list.append(QString::fromLatin1(token));
        token.clear();
    };
    auto skipBlanks = [&](int &i) {
        while (i + 1 < n && isBlank(bytes.at(i + 1)))
            ++i;
    };
    for (int i = 0; i < n; ++i) {
        const char c = bytes.at(i);
        if (c == '"') {
            if (inQuote)
                token.append(c);
            else
                token = QByteArray(1, '"');
            if (prev != '\\') {
                inQuote = !inQuote;
                if (!inQuote) {
                    flush();
                    skipBlanks(i);
                }
            }
        } else if (inQuote) {
            // Inside quotes a single backslash is left out and only remembered in prev, so that a
            // quote after it is kept as text; a doubled backslash leaves one.
            if (c != '\\' || prev == '\\')
                token.append(c);
        } else if (delims.contains(c)) {
            flush();
            if (!dropped.contains(c))
                list.append(QString(QLatin1Char(c)));
            skipBlanks(i);
        } else if (isBlank(c)) {
            flush();
            skipBlanks(i);
        } else if (!dropped.contains(c)) {
            token.append(c);
        }
        prev = c;
    }
    // Emits the last token, which has no delimiter after it because src was trimmed.
    flush();
    return list;
}

QString getElement(const QStringList &vs, int offset)
{
    if (offset < 0 || offset >= vs.size())
        return QString();
    return vs.at(offset);
}

QStringList headerTokens(const TLCC_BLOCK &block)
{
    return getToken(block.getLine(0), QStringLiteral(","), QStringLiteral(","));
}

void readBlockPosition(const TLCC_BLOCK &block, int minLines, int &localDataAddress, int &lineNumber,
                       QString &fileName)
{
    const QStringList head = headerTokens(block);
    // A missing or non-numeric field becomes 0. The position is read before the length check so
    // that E110 can name it; the caller gets the values even when the error is reported.
    localDataAddress = getElement(head, 1).toInt();
    lineNumber = getElement(head, 2).toInt();
    fileName = getElement(head, 3);
    if (block.nbrLine() < minLines)
        Error(lineNumber, fileName, QStringLiteral("E110: Missing Members"));
}

// Member lines "1, 2" and "3" become "1,2,3,". The closing comma adds no value when writeData
// splits the string, since empty tokens are dropped.
QString FillDataDefault(const TLCC_BLOCK &block, unsigned long begin)
{
    QString result;
    const unsigned long lines = static_cast<unsigned long>(block.nbrLine());
    if (lines < begin)
        return result;
    for (unsigned long i = begin; i < lines; ++i) {
        QString line = block.getLine(static_cast<int>(i));
        line.remove(QLatin1Char(' '));
        result += line;
        result += QLatin1Char(',');
    }
    return result;
}

int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    long long value = 0;
    for (QChar ch : t) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            break;
        value = value * 10 + (ch.unicode() - '0');
        // Checked after every digit, so value is at most INT_MAX before the next multiplication
        // and cannot overflow 64 bits. Text without a leading digit, "-5" included, gives 0.
        if (value > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
    }
    return static_cast<int>(value);
}

int linkAtoi(const char *text)
{
    const long long v = std::strtoll(text, nullptr, 10);
    // The unsigned casts keep the low 32 bits: 4294967297 becomes 1 and 2147483648 becomes
    // -2147483648.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(v)));
}

double linkAtof(const char *text)
{
    return std::atof(text);
}

int Error(int lineNo, const QString &fileName, const QString &Text)
{
    // The three-argument arg() substitutes in one pass, so a "%1" inside a file name or message
    // stays as it is.
    const QString line = QStringLiteral("linker error;%1;%2;%3")
                             .arg(QString::number(lineNo), fileName, Text.trimmed());
    qCritical() << line;
    ++NumberErrors;
    return 1;
}

void checkNameLength(const QString &text, int lineNo, const QString &fileName)
{
    // Only reports; the text itself is shortened by nameBytes, which uses the same limit.
    if (text.size() > MAX_NAME_BYTES)
        Error(lineNo, fileName, QStringLiteral("E105: name longer than %1 bytes").arg(MAX_NAME_BYTES));
}

QByteArray nameBytes(const QString &text)
{
    return text.left(MAX_NAME_BYTES).toLatin1();
}

void writeBytes(FILE *fp, const void *data, size_t size)
{
    if (size == 0)
        return;
    // The flag stays set until resetOutputState, so callers can write a whole record without
    // testing each call. A null stream counts as a failure unless there is nothing to write.
    if (!fp || std::fwrite(data, 1, size, fp) != size)
        s_outputFailed = true;
}

void writeTag(FILE *fp, REC_TAG tag)
{
    const REC_TYPE rec{static_cast<std::uint8_t>(tag)};
    writeBytes(fp, &rec, sizeof rec);
}

void writeTexts(FILE *fp, std::initializer_list<QByteArray> texts)
{
    for (const QByteArray &text : texts)
        writeBytes(fp, text.constData(), static_cast<size_t>(text.size()));
}

bool outputFailed()
{
    return s_outputFailed;
}

void resetOutputState()
{
    s_outputFailed = false;
}

void writeElements(FILE *fp, quint8 atype, const QString &defaultData, int length)
{
    // The first template argument is the stored type, the second what the converter returns before
    // narrowing. Missing values are filled with 0.
    switch (atype) {
    case ATYPE_SHORT:
        writeData<short, int>(0, fp, defaultData, linkAtoi, length);
        break;
    case ATYPE_INT:
        writeData<int, int>(0, fp, defaultData, linkAtoi, length);
        break;
    case ATYPE_FLOAT:
        writeData<float, double>(0, fp, defaultData, linkAtof, length);
        break;
    case ATYPE_DOUBLE:
        writeData<double, double>(0, fp, defaultData, linkAtof, length);
        break;
    case ATYPE_ASC: {
        // Text is copied without splitting at commas: "AB" with length 4 is written as A, B and
        // two zero bytes.
        QByteArray text = defaultData.toLatin1().left(length);
        if (text.size() < length)
            text.append(QByteArray(length - text.size(), '\0'));
        writeBytes(fp, text.constData(), static_cast<size_t>(text.size()));
        break;
    }
    default:
        // Takes ATYPE_CHAR and every code not listed above, one byte per element; 300 is stored as
        // 44.
        writeData<signed char, int>(0, fp, defaultData, linkAtoi, length);
        break;
    }
}

// --------------------------------------------------------------- ProgramFile

#include <unistd.h>

ProgramFile::~ProgramFile()
{
    discard();
}

bool ProgramFile::open(const QString &fileName)
{
    // Drops an output still open, so the object can be used again.
    discard();
    resetOutputState();
    m_save.setFileName(fileName);
    if (!m_save.open())
        return false;
    // The stream writes to a second descriptor of the same open file.
    const int fd = ::dup(m_save.handle());
    m_fp = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!m_fp) {
        // A failed fdopen does not take over the descriptor, so it must be closed here.
        if (fd >= 0)
            ::close(fd);
        m_save.cancel();
        return false;
    }
    return true;
}

bool ProgramFile::commit()
{
    if (!m_fp)
        return false;
    // Flushing brings out errors of data still buffered, which the earlier fwrite calls could not
    // see.
    if (outputFailed() || std::fflush(m_fp) != 0 || std::ferror(m_fp))
        m_save.fail(QStringLiteral("a write of the program file failed"));
    // The stream must be closed before m_save.commit(), and m_fp cleared so that the destructor
    // does not close it twice.
    if (std::fclose(m_fp) != 0)
        m_save.fail(QStringLiteral("the program file could not be closed"));
    m_fp = nullptr;
    return m_save.commit();
}

void ProgramFile::discard()
{
    if (m_fp) {
        std::fclose(m_fp);
        m_fp = nullptr;
    }
    m_save.cancel();
}
