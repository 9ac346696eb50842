/*
 * Pulls the shown text out of a PDF by searching its bytes for patterns, without using the
 * cross-reference table. pdfText has readObjects cut the bytes into numbered objects with their
 * streams inflated, then builds two lookups from them: object number to character map, and font
 * resource name to object number. With both in place it walks the content streams by ascending
 * object number, switches the map at a Tf and translates the hex strings that follow. Strings
 * written in parentheses are not read.
 */
#include "pdftext.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

namespace browsertest {

namespace {

struct Object
{
    // What stands between "obj" and the stream, or up to "endobj" when there is no stream, whether
    // it is a dictionary or not.
    QByteArray dictionary;
    QByteArray stream; // inflated
};

QByteArray inflate(const QByteArray &raw)
{
    // qUncompress wants the expected size in front; it grows the buffer when
    // the guess is short.
    QByteArray framed(4, '\0');
    // A stream of 1000 raw bytes announces 8 * 1000 + 1024 = 9024; the constant keeps the guess
    // from being tiny for short streams.
    qToBigEndian<quint32>(quint32(raw.size() * 8 + 1024), reinterpret_cast<uchar *>(framed.data()));
    return qUncompress(framed + raw);
}

QHash<int, Object> readObjects(const QByteArray &pdf)
{
    QHash<int, Object> objects;
    int from = 0;
    for (;;) {
        // Matches objects of generation 0; the references followed further down are limited to
        // generation 0 as well.
        const int keyword = pdf.indexOf(" 0 obj", from);
        if (keyword < 0)
            break;
        // The object number stands in front of the match, so it is found by walking back over
        // digits: "12 0 obj" gives 12.
        int digits = keyword;
        while (digits > 0 && pdf.at(digits - 1) >= '0' && pdf.at(digits - 1) <= '9')
            --digits;
        const int begin = keyword + 6;
        if (digits == keyword) {
            from = begin;
            continue;
        }
        const int number = pdf.mid(digits, keyword - digits).toInt();
        Object object;
        const int dictionaryEnd = pdf.indexOf("endobj", begin);
        const int streamStart = pdf.indexOf("stream", begin);
        int end = dictionaryEnd;
        // A "stream" found after the next "endobj" belongs to a later object, so this one is taken
        // as having none.
        if (streamStart >= 0 && (dictionaryEnd < 0 || streamStart < dictionaryEnd)) {
            object.dictionary = pdf.mid(begin, streamStart - begin);
            // The line end after the keyword is not part of the data; left in, it would stand in
            // front of the compressed bytes and inflating would fail.
            int data = streamStart + 6;
            if (pdf.mid(data, 2) == "\r\n")
                data += 2;
            else if (data < pdf.size() && pdf.at(data) == '\n')
                data += 1;
            // With the end of the stream missing, reading stops and the objects gathered so far
            // are returned without this one.
            const int stop = pdf.indexOf("endstream", data);
            if (stop < 0)
                break;
            const QByteArray raw = pdf.mid(data, stop - data);
            object.stream = object.dictionary.contains("/FlateDecode") ? inflate(raw) : raw;
            // Searching from the end of the stream keeps an "endobj" among the stream's bytes from
            // ending the object early.
            end = pdf.indexOf("endobj", stop);
        } else {
            object.dictionary = pdf.mid(begin, dictionaryEnd - begin);
        }
        if (end < 0)
            break;
        // When a number turns up twice, the later object replaces the earlier one.
        objects.insert(number, object);
        from = end + 6;
    }
    return objects;
}

// Reads the digits as big-endian UTF-16: "00660069" gives "fi". A single byte left at the end is
// dropped.
QString hexText(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    QString text;
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(ushort((uchar(bytes.at(i)) << 8) | uchar(bytes.at(i + 1))));
    return text;
}

// Code (as hex digits without brackets, upper case) to text.
using CMap = QHash<uint, QString>;

// Collects the single mappings first and the ranges second, so a range wins where both name the
// same code. Codes are keyed by value, which makes <41> and <0041> the same entry.
CMap readCMap(const QByteArray &cmap)
{
    CMap map;
    const QString text = QString::fromLatin1(cmap);
    static const QRegularExpression chars(QStringLiteral("beginbfchar(.*?)endbfchar"),
                                          QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression pair(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>"));
    auto blocks = chars.globalMatch(text);
    while (blocks.hasNext()) {
        auto pairs = pair.globalMatch(blocks.next().captured(1));
        while (pairs.hasNext()) {
            const auto p = pairs.next();
            map.insert(p.captured(1).toUInt(nullptr, 16), hexText(p.captured(2).toLatin1()));
        }
    }
    static const QRegularExpression ranges(QStringLiteral("beginbfrange(.*?)endbfrange"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression range(
        QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(<[0-9A-Fa-f]+>|\\[[^\\]]*\\])"));
    auto rblocks = ranges.globalMatch(text);
    while (rblocks.hasNext()) {
        auto items = range.globalMatch(rblocks.next().captured(1));
        while (items.hasNext()) {
            const auto r = items.next();
            const uint lo = r.captured(1).toUInt(nullptr, 16);
            const uint hi = r.captured(2).toUInt(nullptr, 16);
            const QString target = r.captured(3);
            // One target for the whole range: <0003> <0005> <0041> maps 3 to "A", 4 to "B" and 5
            // to "C". Just the last UTF-16 unit counts up, so a longer target keeps its beginning.
            if (target.startsWith('<')) {
                const QString first = hexText(target.mid(1, target.size() - 2).toLatin1());
                for (uint code = lo; code <= hi && !first.isEmpty(); ++code) {
                    QString t = first;
                    t[t.size() - 1] = QChar(ushort(first.at(first.size() - 1).unicode() + (code - lo)));
                    map.insert(code, t);
                }
            } else {
                static const QRegularExpression each(QStringLiteral("<([0-9A-Fa-f]+)>"));
                auto parts = each.globalMatch(target);
                // An array gives the codes their targets one by one. The shorter of range and
                // array decides where this stops.
                uint code = lo;
                while (parts.hasNext() && code <= hi)
                    map.insert(code++, hexText(parts.next().captured(1).toLatin1()));
            }
        }
    }
    return map;
}

} // namespace

// The result is in normalisation form KC, so a no-break space comes back as a plain one and
// expected strings must be written that way. Input without a readable object gives an empty
// string.
QString pdfText(const QByteArray &pdf)
{
    const QHash<int, Object> objects = readObjects(pdf);

    // Font resource name -> map of the font object it names.
    QHash<int, CMap> fontMaps;
    static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode\\s+(\\d+)\\s+0\\s+R"));
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
        const auto m = toUnicode.match(QString::fromLatin1(it.value().dictionary));
        if (m.hasMatch())
            fontMaps.insert(it.key(), readCMap(objects.value(m.captured(1).toInt()).stream));
    }
    // One table serves the whole document, so a resource name has to stand for the same font
    // wherever it is used.
    QHash<QString, int> fontNames;
    static const QRegularExpression fontDict(QStringLiteral("/Font\\s*<<(.*?)>>"),
                                             QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entry(QStringLiteral("/([A-Za-z0-9_.]+)\\s+(\\d+)\\s+0\\s+R"));
    for (const Object &object : objects) {
        auto dicts = fontDict.globalMatch(QString::fromLatin1(object.dictionary));
        while (dicts.hasNext()) {
            auto entries = entry.globalMatch(dicts.next().captured(1));
            while (entries.hasNext()) {
                const auto e = entries.next();
                fontNames.insert(e.captured(1), e.captured(2).toInt());
            }
        }
    }

    // Content streams, in object order.
    QString text;
    QList<int> numbers = objects.keys();
    // QHash hands out its keys in no fixed order; sorting makes the text come out the same on
    // every run.
    std::sort(numbers.begin(), numbers.end());
    // Group 1 is set for a font selection, group 2 for a hex string, and neither for ET, the end
    // of a text object.
    static const QRegularExpression token(
        QStringLiteral("/([A-Za-z0-9_.]+)\\s+[-0-9.]+\\s+Tf|<([0-9A-Fa-f\\s]*)>|\\bET\\b"));
    for (int number : numbers) {
        const QByteArray &content = objects.value(number).stream;
        if (!content.contains(" Tf"))
            continue;
        CMap current;
        auto tokens = token.globalMatch(QString::fromLatin1(content));
        while (tokens.hasNext()) {
            const auto t = tokens.next();
            if (!t.captured(1).isEmpty()) {
                // An unknown font name becomes -1, which no object has, and so an empty map:
                // strings in that font add nothing.
                current = fontMaps.value(fontNames.value(t.captured(1), -1));
            } else if (t.capturedStart(2) >= 0) {
                // The branch tests where group 2 starts and not its text, so an empty <> is not
                // taken for ET and adds no line break.
                QString hex = t.captured(2);
                hex.remove(QRegularExpression(QStringLiteral("\\s")));
                // Codes are two bytes wide: "00030004" is looked up as 3 and then 4, and fewer
                // than four digits at the end are ignored.
                for (int i = 0; i + 3 < hex.size(); i += 4)
                    text += current.value(hex.mid(i, 4).toUInt(nullptr, 16));
            } else {
                text += QLatin1Char('\n');
            }
        }
    }
    // Ligatures such as "fi" come back as their letters.
    return text.normalized(QString::NormalizationForm_KC);
}

} // namespace browsertest
