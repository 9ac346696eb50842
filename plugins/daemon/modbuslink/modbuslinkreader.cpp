/*
 * Reads a Modbus link configuration from XML into a LinkFile: the connection settings and one
 * entry for each completed SUBSCRIPTION. The Reader makes one forward pass from the root through
 * SUBLIST to the entries, so the order in the file matters: an entry takes the device state and
 * server address read before it. Entries that cannot be used stay in the list with the reason, and
 * the messages gather in the file's errors. The free functions at the end turn setting texts into
 * numbers, with a fallback for what they do not know, and find the configuration's path in
 * parameter lines.
 */
#include "modbuslinkreader.h"
#include "parameterlines.h"

#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

namespace modbuslink {

namespace {

// The largest read and write requests of the protocol.
constexpr int MaxReadRegisters = 125;
constexpr int MaxReadBits = 2000;
constexpr int MaxWriteRegisters = 123;
constexpr int MaxWriteCoils = 1968;
constexpr qint64 AddressSpace = 65536;
// The most values a publication holds.
constexpr int MaxPublicationValues = 32768;

bool isRegisterType(QModbusDataUnit::RegisterType type)
{
    return type == QModbusDataUnit::InputRegisters || type == QModbusDataUnit::HoldingRegisters;
}

// Which elements an entry held. The values alone cannot tell, since a text that does not parse is
// stored as 0 as well.
struct EntryFields
{
    bool tagName = false;
    bool address = false;
    bool length = false;
    bool registerType = false;
};

// Why a finished entry cannot be made into a block; empty when it can.
QString refusalOf(const ModbusSubInfo &info, const EntryFields &has, LinkRole role)
{
    // Faults of single fields are gathered, so one message names them together. The checks of the
    // span need sound fields and run only when this list stays empty.
    QStringList why;
    if (!has.tagName)
        why << QStringLiteral("no TAGNAME");
    if (!has.address)
        why << QStringLiteral("no ADDRESS");
    if (!has.length)
        why << QStringLiteral("no LENGTH");
    if (role == LinkRole::Client && !has.registerType)
        why << QStringLiteral("no REGISTERTYPE");
    // Asked only when LENGTH was there, so a missing one is not reported a second time as too
    // small.
    if (has.length && info.length < 1)
        why << QStringLiteral("LENGTH %1 is below 1").arg(info.length);
    if (has.address && info.startAdr < 0)
        why << QStringLiteral("ADDRESS %1 is below 0").arg(info.startAdr);
    if (!why.isEmpty())
        return why.join(QLatin1String("; "));

    // Registers or bits the block spans.
    const bool registers = role == LinkRole::Server || isRegisterType(info.regType);
    // The same case-sensitive search for "32" as in valueKind(); the two must agree, or the span
    // checked here is not the one the values take. For bits the text plays no part.
    const bool wide = registers && info.datatype.contains(QLatin1String("32"));
    // 64-bit, because a large LENGTH doubled could overflow an int.
    const qint64 span = qint64(info.length) * (wide ? 2 : 1);
    const QString unit = registers ? QStringLiteral("registers") : QStringLiteral("bits");
    // ADDRESS 65535 with one 16-bit value ends at 65536 and passes; with one 32-bit value it would
    // end at 65537 and is refused.
    if (info.startAdr + span > AddressSpace)
        return QStringLiteral("its %1 %2 from ADDRESS %3 end past %4")
            .arg(span)
            .arg(unit)
            .arg(info.startAdr)
            .arg(AddressSpace);
    if (role == LinkRole::Server && info.length > MaxPublicationValues)
        return QStringLiteral("LENGTH %1 is more than a publication holds (%2)").arg(info.length).arg(MaxPublicationValues);
    if (role == LinkRole::Client) {
        // Discrete inputs and input registers cannot be written over Modbus, so a writable RW does
        // not lower their limit.
        const bool written = info.writable()
                             && (info.regType == QModbusDataUnit::HoldingRegisters
                                 || info.regType == QModbusDataUnit::Coils);
        // A block that is also written must fit the smaller write request: 62 floats take 124
        // registers, which one read carries (125) but one write does not (123).
        int limit = registers ? MaxReadRegisters : MaxReadBits;
        if (written)
            limit = registers ? MaxWriteRegisters : MaxWriteCoils;
        if (span > limit)
            return QStringLiteral("its %1 %2 are more than one %3 request carries (%4)")
                .arg(span)
                .arg(unit)
                .arg(written ? QStringLiteral("write") : QStringLiteral("read"))
                .arg(limit);
    }
    return QString();
}

// Fills the LinkFile it is given by reference, which has to outlive it. The parser and the entry
// count keep their state, so one Reader serves one read().
class Reader
{
public:
    Reader(LinkFile &file, LinkRole role, const QString &prefix) : m_file(file), m_role(role), m_prefix(prefix) {}

    void read(const QByteArray &data)
    {
        m_xml.addData(data);
        // False both for broken XML and for a document without an element; hasError() tells them
        // apart.
        if (!m_xml.readNextStartElement()) {
            if (m_xml.hasError())
                xmlFault();
            else
                m_file.fileError = QStringLiteral("Modbus config file \"%1\" holds no XML element").arg(m_file.path);
            report(m_file.fileError);
            return;
        }
        // The root's name must match in case too, unlike the element names below it, which name()
        // puts in upper case.
        if (m_xml.name() != QLatin1String("ModbusLink")) {
            m_file.fileError = QStringLiteral("Modbus config file \"%1\" has the root element \"%2\", not \"ModbusLink\"")
                                   .arg(m_file.path, m_xml.name().toString());
            report(m_file.fileError);
            return;
        }
        readRoot();
        // The reading loops end on an XML error just as they do at a closing tag, so it is looked
        // for here. Entries completed before the fault stay in the file.
        if (m_xml.hasError()) {
            xmlFault();
            report(m_file.fileError);
        }
    }

private:
    void report(const QString &text) { m_file.errors << text; }

    void xmlFault()
    {
        m_file.fileError = QStringLiteral("Modbus config file \"%1\" is not valid XML: %2 (line %3, column %4)")
                               .arg(m_file.path, m_xml.errorString())
                               .arg(m_xml.lineNumber())
                               .arg(m_xml.columnNumber());
    }

    // Reads to the element's end tag and passes over child elements, which leaves the parser ready
    // for the next sibling.
    QString text() { return m_xml.readElementText(QXmlStreamReader::SkipChildElements); }
    QString name() const { return m_xml.name().toString().toUpper(); }

    void readRoot()
    {
        while (m_xml.readNextStartElement()) {
            const QString element = name();
            if (element == QLatin1String("CONNTYPE")) {
                const QString value = text();
                // The first CONNTYPE wins. Its text was read before this test, so the parser
                // already stands behind the element when the loop goes on.
                if (m_file.hasConnType) {
                    report(QStringLiteral("Modbus config file \"%1\": a second CONNTYPE (\"%2\") is ignored, one file "
                                          "serves one device")
                               .arg(m_file.path, value));
                    continue;
                }
                m_file.hasConnType = true;
                // Compared whole and untrimmed: "tcp" gives 1, while " TCP " and other texts give
                // 0.
                m_file.connectionType = value.toUpper() == QLatin1String("TCP") ? 1 : 0;
            } else if (element == QLatin1String("PORT")) {
                m_file.port = text();
            } else if (element == QLatin1String("PARITY")) {
                m_file.parity = parityFromText(text());
            } else if (element == QLatin1String("BAUDRATE")) {
                m_file.baud = baudFromText(text());
            } else if (element == QLatin1String("DATABITS")) {
                m_file.dataBits = dataBitsFromText(text());
            } else if (element == QLatin1String("STOPBITS")) {
                m_file.stopBits = stopBitsFromText(text());
            } else if (element == QLatin1String("SVRADDRESS")) {
                m_file.svrAddress = serverAddressFromText(text());
            } else if (element == QLatin1String("CLIENTS") && m_role == LinkRole::Server) {
                m_file.hasClients = true;
                m_file.clients = text();
            } else if (element == QLatin1String("SUBLIST")) {
                readSubList();
            } else {
                // Without the skip, the next readNextStartElement() would go down into the unknown
                // element and take its children for settings.
                m_xml.skipCurrentElement();
            }
        }
    }

    void readSubList()
    {
        while (m_xml.readNextStartElement()) {
            if (name() == QLatin1String("SUBSCRIPTION"))
                readEntry();
            else
                m_xml.skipCurrentElement();
        }
    }

    void readEntry()
    {
        LinkEntry entry;
        // Counts from 1 and includes refused entries, so the number in a message matches the place
        // in the file.
        entry.position = ++m_entries;
        ModbusSubInfo &info = entry.info;
        EntryFields has;
        const bool client = m_role == LinkRole::Client;
        while (m_xml.readNextStartElement()) {
            const QString element = name();
            if (element == QLatin1String("TAGNAME")) {
                info.tagName = m_prefix + text();
                has.tagName = true;
            } else if (element == QLatin1String("REGISTERTYPE") && client) {
                info.regType = registerTypeFromText(text());
                has.registerType = true;
            } else if (element == QLatin1String("ADDRESS")) {
                info.startAdr = integerFromText(text());
                has.address = true;
            } else if (element == QLatin1String("LENGTH")) {
                info.length = integerFromText(text());
                has.length = true;
            } else if (element == QLatin1String("DATATYPE")) {
                info.datatype = text();
            } else if (element == QLatin1String("RW") && client) {
                info.rw = text();
            } else if (element == QLatin1String("LITTLEENDIAN")) {
                // Numeric only: "1" switches it on, while "true" does not parse, becomes 0 and
                // leaves it off. BYTESWAP works the same way.
                info.littleEndian = integerFromText(text()) >= 1;
            } else if (element == QLatin1String("BYTESWAP")) {
                info.byteSwap = integerFromText(text()) >= 1;
            } else {
                m_xml.skipCurrentElement();
            }
        }
        // The element loop also ends on an XML error; the half-read entry is dropped here, and
        // read() reports the fault.
        if (m_xml.hasError())
            return;
        // Set before refusalOf() and after the loop, as REGISTERTYPE is skipped for a server.
        if (!client)
            info.regType = QModbusDataUnit::HoldingRegisters;
        // The address as read so far: a SVRADDRESS that follows the SUBLIST changes the file's
        // value but not the entries already made.
        info.svrAdr = m_file.svrAddress;
        entry.hasDevice = m_file.hasConnType;
        entry.refusal = refusalOf(info, has, m_role);
        // Messages show the tag name as it stands in the file, without the prefix, or the entry's
        // number when it has none.
        const QString block = has.tagName ? QStringLiteral("block \"%1\"").arg(info.tagName.mid(m_prefix.size()))
                                          : QStringLiteral("block %1").arg(entry.position);
        if (!entry.refusal.isEmpty())
            report(QStringLiteral("Modbus config file \"%1\": %2 refused: %3").arg(m_file.path, block, entry.refusal));
        else if (!entry.hasDevice)
            report(QStringLiteral("Modbus config file \"%1\": %2 stands before CONNTYPE and has no device")
                       .arg(m_file.path, block));
        // Refused entries and those without a device are added too, so whoever uses the list has
        // to look at refusal and hasDevice.
        m_file.entries.append(entry);
    }

    LinkFile &m_file;
    LinkRole m_role;
    QString m_prefix;
    QXmlStreamReader m_xml;
    int m_entries = 0;
};

} // namespace

LinkFile readLinkData(const QByteArray &data, const QString &path, LinkRole role, const QString &prefix)
{
    LinkFile file;
    file.path = path;
    Reader(file, role, prefix).read(data);
    return file;
}

LinkFile readLinkFile(const QString &path, LinkRole role, const QString &prefix)
{
    QFile f(path);
    // The failure goes into fileError and errors alike, as a fault in the XML does, so callers can
    // treat both the same way.
    if (!f.open(QIODevice::ReadOnly)) {
        LinkFile file;
        file.path = path;
        file.fileError = QStringLiteral("Modbus config file \"%1\" cannot be read: %2").arg(path, f.errorString());
        file.errors << file.fileError;
        return file;
    }
    return readLinkData(f.readAll(), path, role, prefix);
}

QString configWord()
{
    return QStringLiteral("CONFIG");
}

QString configPath(const QStringList &lines)
{
    const QList<tarn::ParameterLine> config = tarn::ParameterLines(lines).mentioning(configWord());
    // When several lines mention the word, the last one counts; with none the path is empty.
    return config.isEmpty() ? QString() : config.last().valueWithoutSpaces();
}

TcpAddress tcpAddress(const QString &port)
{
    // fromUserInput() takes a bare host without a scheme: "plc1:1502" gives host "plc1" and port
    // 1502, "plc1" alone gets the Modbus default 502.
    const QUrl url = QUrl::fromUserInput(port);
    TcpAddress address;
    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(502);
    return address;
}

int integerFromText(const QString &text)
{
    return text.toInt(); // 0 when it does not parse
}

int parityFromText(const QString &text)
{
    // The words are searched anywhere in the text, in this order. An empty or unknown text ends at
    // 5, not at the 0 of "NO".
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("NO")))
        return 0;
    if (upper.contains(QLatin1String("EVEN")))
        return 2;
    if (upper.contains(QLatin1String("ODD")))
        return 3;
    if (upper.contains(QLatin1String("SPACE")))
        return 4;
    return 5;
}

int baudFromText(const QString &text)
{
    const int baud = integerFromText(text);
    // Only these rates are taken; another number, such as 14400, and a text that is no number give
    // 9600.
    for (int taken : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}) {
        if (baud == taken)
            return baud;
    }
    return 9600;
}

int dataBitsFromText(const QString &text)
{
    const int bits = integerFromText(text);
    // 8 is both a valid setting and the fallback, so 0, 4 and 9 end there too.
    return bits >= 5 && bits <= 7 ? bits : 8;
}

int stopBitsFromText(const QString &text)
{
    return integerFromText(text) == 2 ? 2 : 1;
}

int serverAddressFromText(const QString &text)
{
    const int address = integerFromText(text);
    // A text that does not parse arrives as 0 and so becomes address 1, like 256 or a negative
    // number.
    return address < 1 || address > 255 ? 1 : address;
}

QModbusDataUnit::RegisterType registerTypeFromText(const QString &text)
{
    // The order decides when a text matches more than one word. Input registers need "INREG" in
    // the text; one that matches nothing, an empty one included, means holding registers.
    const QString upper = text.toUpper();
    if (upper.contains(QLatin1String("COIL")))
        return QModbusDataUnit::Coils;
    // Before "DI": HOLDING holds it too, and means holding registers.
    if (upper.contains(QLatin1String("HOLD")))
        return QModbusDataUnit::HoldingRegisters;
    if (upper.contains(QLatin1String("DI")))
        return QModbusDataUnit::DiscreteInputs;
    if (upper.contains(QLatin1String("INREG")))
        return QModbusDataUnit::InputRegisters;
    return QModbusDataUnit::HoldingRegisters;
}

} // namespace modbuslink
