/*
 * Turns the XML point map into checked block entries. read() walks the file once, front to back,
 * collects each Subscription into an entry and puts it through refusal(), which decides whether it
 * joins the blocks or leaves only a text. A block later takes its area and word length codes from
 * the same tables that this check uses, so an accepted entry has a code for both.
 */
#include "s7map.h"
#include "s7wire.h"

#include <QFile>
#include <QXmlStreamReader>

int S7MapReader::areaCode(const QString &area)
{
    if (area == QLatin1String("DB"))
        return S7AreaDB;
    if (area == QLatin1String("MK"))
        return S7AreaMK;
    if (area == QLatin1String("PE"))
        return S7AreaPE;
    if (area == QLatin1String("PA"))
        return S7AreaPA;
    return -1;
}

int S7MapReader::wordLenCode(const QString &wordLen)
{
    // Bool moves whole bytes too: Amount 2 means two bytes, which a block publishes as 16 bits.
    if (wordLen == QLatin1String("Byte") || wordLen == QLatin1String("Bool"))
        return S7WLByte;
    if (wordLen == QLatin1String("Word"))
        return S7WLWord;
    if (wordLen == QLatin1String("Int"))
        return S7WLInt;
    if (wordLen == QLatin1String("DWord"))
        return S7WLDWord;
    if (wordLen == QLatin1String("DInt"))
        return S7WLDInt;
    if (wordLen == QLatin1String("Real"))
        return S7WLReal;
    return -1;
}

int S7MapReader::byteLength(const QString &wordLen)
{
    const int code = wordLenCode(wordLen);
    return code < 0 ? 0 : S7Wire::elementSize(code);
}

QString S7MapReader::refusal(const S7MapEntry &e)
{
    const QString block = QStringLiteral("S7 block \"%1\" refused: ").arg(e.tagname);
    // The first failed test gives the text. The word length is tested before the size, because an
    // unknown one counts as 0 bytes and would pass the limit.
    if (areaCode(e.area) < 0)
        return block + QStringLiteral("Area \"%1\" is not DB, MK, PE or PA").arg(e.area);
    if (wordLenCode(e.wordLen) < 0)
        return block + QStringLiteral("WordLen \"%1\" is not Byte, Bool, Word, Int, DWord, DInt or Real").arg(e.wordLen);
    if (e.amount < 1)
        return block + QStringLiteral("Amount %1 is below 1").arg(e.amount);
    if (e.start < 0)
        return block + QStringLiteral("Start %1 is below 0").arg(e.start);
    if (e.dbNumber < 0 || e.dbNumber > 65535)
        return block + QStringLiteral("DBNumber %1 is outside 0..65535").arg(e.dbNumber);
    // The product is taken in 64 bits: 1073741825 elements of 4 bytes are 4294967300 bytes, which
    // cut to 32 bits would be 4 and pass. With 4-byte elements, 256 is the largest Amount
    // accepted.
    const qint64 bytes = qint64(e.amount) * byteLength(e.wordLen);
    if (bytes > MaxBlockBytes)
        return block + QStringLiteral("%1 bytes, more than %2").arg(bytes).arg(MaxBlockBytes);
    return QString();
}

namespace {

int number(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

S7MapEntry readSubscription(QXmlStreamReader &xml)
{
    S7MapEntry e;
    // Each branch uses up its child element to the end tag, so the loop stops at the end of this
    // Subscription. Children may come in any order, and a repeated one replaces the earlier value.
    while (xml.readNextStartElement()) {
        const QStringRef name = xml.name();
        if (name == QLatin1String("Tagname"))
            e.tagname = xml.readElementText();
        else if (name == QLatin1String("Area"))
            e.area = xml.readElementText();
        else if (name == QLatin1String("DBNumber"))
            e.dbNumber = number(xml.readElementText());
        else if (name == QLatin1String("Start"))
            e.start = number(xml.readElementText());
        else if (name == QLatin1String("Amount"))
            e.amount = number(xml.readElementText());
        else if (name == QLatin1String("WordLen"))
            e.wordLen = xml.readElementText();
        else if (name == QLatin1String("RW"))
            e.rw = xml.readElementText();
        else if (name == QLatin1String("Filter"))
            e.filterMs = number(xml.readElementText());
        else
            xml.skipCurrentElement();
    }
    return e;
}

} // namespace

S7Map S7MapReader::read(const QString &path)
{
    S7Map map;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        map.error = QStringLiteral("cannot open \"%1\": %2").arg(path, file.errorString());
        return map;
    }
    QXmlStreamReader xml(&file);
    const bool started = xml.readNextStartElement();
    if (started && xml.name() != QLatin1String("IOMaps")) {
        map.error = QStringLiteral("\"%1\" is no \"IOMaps\" point map (its root is \"%2\")").arg(path, xml.name().toString());
        return map;
    }
    if (started) {
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("Subscription")) {
                // Without the skip the loop would step into this element and take its children for
                // children of the root.
                xml.skipCurrentElement();
                continue;
            }
            const S7MapEntry entry = readSubscription(xml);
            // After an error the entry may be half filled, so it is neither kept nor refused;
            // blocks accepted earlier stay in the result beside the error text.
            if (xml.hasError())
                break;
            const QString why = refusal(entry);
            if (why.isEmpty())
                map.blocks.append(entry);
            else
                map.refusals.append(why);
        }
    }
    // Covers a file in which no root was found, such as an empty one, as well as the break above.
    if (xml.hasError())
        map.error = QStringLiteral("\"%1\" line %2: %3").arg(path).arg(xml.lineNumber()).arg(xml.errorString());
    return map;
}
