#pragma once
// Helpers of the linker tests: intermediate files in a compact notation,
// expected program bytes packed field by field, and one linker run.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <cstring>

namespace linktest {

// "HEADER|.member|.member|HEADER|..." -> intermediate file text: "|" ends a
// line, a line beginning with "." is a member line (five blanks, then the
// rest). A trailing line feed is added.
QByteArray p1(const QString &compact);

// Little-endian byte packer for expected program files, written apart from
// the linker's own record layouts.
class Pack
{
public:
    Pack &u8(int v)
    {
        m_bytes.append(static_cast<char>(v & 0xff));
        return *this;
    }
    Pack &i16(qint16 v) { return raw(qToLittleEndian(v)); }
    Pack &i32(qint32 v) { return raw(qToLittleEndian(v)); }
    Pack &f32(float v)
    {
        quint32 u;
        std::memcpy(&u, &v, 4);
        return raw(qToLittleEndian(u));
    }
    Pack &f64(double v)
    {
        quint64 u;
        std::memcpy(&u, &v, 8);
        return raw(qToLittleEndian(u));
    }
    Pack &str(const QByteArray &s)
    {
        m_bytes.append(s);
        return *this;
    }
    Pack &bytes(const QByteArray &b) { return str(b); }
    Pack &hex(const char *h)
    {
        m_bytes.append(QByteArray::fromHex(h));
        return *this;
    }

    // The seven header pairs in file order.
    Pack &header(qint32 data, qint32 procedures, qint32 labels, qint32 notifiers, qint32 attachments,
                 qint32 instructions, qint32 entry)
    {
        return u8(11).i32(data).u8(12).i32(procedures).u8(13).i32(labels).u8(15).i32(notifiers)
            .u8(14).i32(attachments).u8(10).i32(instructions).u8(16).i32(entry);
    }
    // Tag 1 fixed part, then values must follow.
    Pack &global(int notifyWhen, qint32 abs, qint32 rel, qint32 line, int atype, qint32 length,
                 const QByteArray &name, const QByteArray &file, qint32 notifiers)
    {
        m_pendingName = name;
        m_pendingFile = file;
        return u8(1).u8(notifyWhen).i32(abs).i32(rel).i32(line).u8(atype).i32(length)
            .i32(name.size()).i32(file.size()).i32(notifiers);
    }
    // Name and file name of the last global record.
    Pack &names() { return str(m_pendingName).str(m_pendingFile); }
    Pack &attachment(qint32 abs, qint32 first, qint32 count, bool po, qint32 line,
                     const QByteArray &publication, const QByteArray &file)
    {
        return u8(2).i32(abs).i32(first).i32(count).i32(po ? 1 : 0).i32(line).i32(publication.size())
            .i32(file.size()).str(publication).str(file);
    }
    Pack &label(qint32 abs, qint32 rel, qint32 line, const QByteArray &name, const QByteArray &file,
                qint32 locals)
    {
        return u8(3).i32(abs).i32(rel).i32(line).i32(name.size()).i32(file.size()).i32(locals).str(name)
            .str(file);
    }
    // Private-datum entry with its label; values must follow.
    Pack &local(bool own, qint32 position, qint32 line, int atype, const QByteArray &label, qint32 length)
    {
        return u8(own ? 1 : 0).i32(position).i32(line).u8(atype).i32(label.size()).i32(length).str(label);
    }
    Pack &instruction(qint32 op, qint32 abs, qint32 rel, qint32 line, const QByteArray &file, qint32 operands)
    {
        return u8(4).i32(op).i32(abs).i32(rel).i32(line).i32(file.size()).i32(operands).str(file);
    }
    // An integer operand: kind, value and four zero bytes.
    Pack &operand(qint32 kind, qint32 value) { return i32(kind).i32(value).i32(0); }
    Pack &doubleOperand(double value) { return i32(104).f64(value); }

    QByteArray data() const { return m_bytes; }
    operator QByteArray() const { return m_bytes; }

private:
    template <typename T>
    Pack &raw(T v)
    {
        m_bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
        return *this;
    }
    QByteArray m_bytes;
    QByteArray m_pendingName;
    QByteArray m_pendingFile;
};

// Result of one linker run in a folder of its own.
struct LinkRun {
    int exitCode = -1;
    bool crashed = false;
    QString standardError;
    QByteArray program;     // the program file, empty when none was written
    bool programExists = false;
    QStringList files;      // the folder's files after the run

    // The "linker error;..." lines, without their double quotes.
    QStringList errorLines() const;
};

// Writes each input (name, content) into a fresh folder, runs qTLco there
// with arguments, and reads back the file "out.co" (or outputName).
LinkRun link(const QList<QPair<QString, QByteArray>> &inputs, const QStringList &arguments,
             const QString &outputName = QStringLiteral("out.co"));
// One input "t.p1" linked into "out.co".
LinkRun linkOne(const QByteArray &input);

// Readable hex, 16 bytes a line, for failure messages.
QByteArray hexDump(const QByteArray &bytes);

} // namespace linktest
