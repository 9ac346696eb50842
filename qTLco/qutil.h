#pragma once
// Text functions of the linker: blocks of the intermediate file, token
// splitting, default values, diagnostic lines and checked output.
#include "filesave.h"
#include "qdatastruct.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <type_traits>

// One block of an intermediate file: line 0 is the header, the further
// lines are its member lines.
class TLCC_BLOCK
{
public:
    TLCC_BLOCK() = default;
    explicit TLCC_BLOCK(const QStringList &lines) : m_lines(lines) {}

    OT getType() const;
    int nbrLine() const { return m_lines.size(); }
    // Line i, or an empty string when i is outside 0 .. nbrLine()-1.
    QString getLine(int i) const;

private:
    QStringList m_lines;
};

// Splits src into tokens at blanks and at the characters of delimiters; a
// delimiter becomes a token of its own unless it is one of doNotInclude,
// which are dropped everywhere outside double quotes. A quoted text is one
// token and keeps its quotes.
QStringList getToken(const QString &src, const QString &delimiters, const QString &doNotInclude);
// Element offset of vs, or an empty string past its end.
QString getElement(const QStringList &vs, int offset);
// Header fields of a block: split at commas and blanks.
QStringList headerTokens(const TLCC_BLOCK &block);
// Reads the header fields "index, line, file" that follow the block kind
// and reports E110 when the block has fewer than minLines lines.
void readBlockPosition(const TLCC_BLOCK &block, int minLines, int &localDataAddress, int &lineNumber,
                       QString &fileName);
// Member lines from begin to the last, each without blanks and followed by ",".
QString FillDataDefault(const TLCC_BLOCK &block, unsigned long begin);

// The leading decimal digits of text (after blanks), at most INT_MAX.
int leadingNumber(const QString &text);
// C library conversions used for default values: atoi (wrapping to 32 bits
// as the 64-bit C library does) and atof.
int linkAtoi(const char *text);
double linkAtof(const char *text);

// Number of errors reported so far.
extern int NumberErrors;
// Writes "linker error;line;file;text" to the critical-message channel,
// counts it and returns 1.
int Error(int lineNo, const QString &fileName, const QString &Text);
// Reports E105 when a text is longer than a program file can carry.
void checkNameLength(const QString &text, int lineNo, const QString &fileName);

// The bytes a text is written as: Latin-1 ("?" for other characters), cut
// to MAX_NAME_BYTES.
QByteArray nameBytes(const QString &text);

// Output of the program file; any short write is remembered.
void writeBytes(FILE *fp, const void *data, size_t size);
void writeTag(FILE *fp, REC_TAG tag);
// Writes the bytes of each text in turn.
void writeTexts(FILE *fp, std::initializer_list<QByteArray> texts);
bool outputFailed();
void resetOutputState();

template <typename T, typename R>
T narrowValue(R value)
{
    if constexpr (std::is_floating_point<T>::value) {
        if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<T>::max())
            return value < 0 ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
        return static_cast<T>(value);
    } else {
        // Keep the low bits, as a two's complement narrowing does.
        using U = typename std::make_unsigned<T>::type;
        return static_cast<T>(static_cast<U>(static_cast<long long>(value)));
    }
}

// Writes length element values of type T: the first length tokens of the
// default-value text converted and narrowed, then filler up to length.
template <typename T, typename R>
void writeData(T filler, FILE *fp, const QString &defaultData, R (*convert)(const char *), int length)
{
    const QStringList values = getToken(defaultData, QStringLiteral(","), QStringLiteral(", "));
    int written = 0;
    for (; written < length && written < values.size(); ++written) {
        const QByteArray bytes = values.at(written).toLatin1();
        const T v = narrowValue<T, R>(convert(bytes.constData()));
        writeBytes(fp, &v, sizeof v);
    }
    for (; written < length; ++written)
        writeBytes(fp, &filler, sizeof filler);
}

// Writes length element values of a datum of type atype (text: the first
// length bytes of its Latin-1 form, zeros after a short text).
void writeElements(FILE *fp, quint8 atype, const QString &defaultData, int length);

// The program file being written, through the checked save of the core
// library (tarn::FileSave): a regular file is written under a temporary name
// beside the target and put in its place only when every write, the flush
// and the sync succeeded; a device or another special file is written in
// place. The records are written through the C stream stream().
class ProgramFile
{
public:
    ProgramFile() = default;
    ~ProgramFile();
    ProgramFile(const ProgramFile &) = delete;
    ProgramFile &operator=(const ProgramFile &) = delete;

    bool open(const QString &fileName);
    FILE *stream() const { return m_fp; }
    // Flushes and closes the stream and puts the file in place; false when
    // any write failed, in which case an older file of that name is kept.
    bool commit();

private:
    void discard();
    FILE *m_fp = nullptr;
    tarn::FileSave m_save;
};
