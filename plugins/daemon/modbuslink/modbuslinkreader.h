#pragma once
// The "ModbusLink" configuration file of the Modbus client and server
// plugins, read and checked in one pass (see docs/modbus-plugins.md).
//
// The root element must be "ModbusLink"; other element names are compared in
// upper case; elements of unknown names are skipped whole. The file describes
// one device: a second "CONNTYPE" is reported and ignored. Every "SUBSCRIPTION"
// is checked when it ends; a bad one is refused with a text naming its
// "TAGNAME", the others are kept.
#include "modbussubinfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace modbuslink {

// The client reads "REGISTERTYPE" and "RW" and is bound by the size of one
// request; the server serves holding registers only and reads neither.
enum class LinkRole { Client, Server };

struct LinkEntry
{
    int position = 0;       // 1 for the file's first "SUBSCRIPTION"
    ModbusSubInfo info;     // tagName with the prefix, svrAdr as it stood at the entry's end
    bool hasDevice = false; // "CONNTYPE" stood before the end of the entry
    QString refusal;        // why the block is not made; empty for a good block
};

struct LinkFile
{
    QString path;
    // Why the file gave no settings (cannot be read, other root); for a file
    // that breaks off as XML, the entries before the fault are kept.
    QString fileError;
    bool hasConnType = false;
    int connectionType = 0;  // 1 Modbus TCP, 0 Modbus RTU
    QString port;            // serial port name, or host:port
    int parity = 0;          // QSerialPort numbering: none 0, even 2, odd 3, space 4, mark 5
    int baud = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int svrAddress = 1;
    bool hasClients = false; // server: the optional "CLIENTS" element
    QString clients;
    QVector<LinkEntry> entries;
    // Texts for "Errors": file faults, a second "CONNTYPE", refused blocks,
    // blocks without a device.
    QStringList errors;
};

LinkFile readLinkFile(const QString &path, LinkRole role, const QString &prefix);
// The same for file contents already in memory; path only names them in texts.
LinkFile readLinkData(const QByteArray &data, const QString &path, LinkRole role, const QString &prefix);

// The configuration path from the parameter lines: every line whose upper-case
// form contains "CONFIG" and that holds "=" gives the text after the first "="
// with every space removed; the last such line wins.
QString configPath(const QStringList &lines);
// The word configPath looks for, "CONFIG": the one setting of the Modbus
// plugins' lines (tarn::ParameterLines::unknownLines).
QString configWord();

// A TCP "PORT" text read as an address typed by a user ("host:port"); a text
// without a port number gives 502.
struct TcpAddress
{
    QString host;
    int port = 502;
};
TcpAddress tcpAddress(const QString &port);

// Setting readers, one for each element of the file.
int parityFromText(const QString &text);
int baudFromText(const QString &text);
int dataBitsFromText(const QString &text);
int stopBitsFromText(const QString &text);
int serverAddressFromText(const QString &text);
QModbusDataUnit::RegisterType registerTypeFromText(const QString &text);
// A decimal integer; text that does not parse reads as 0.
int integerFromText(const QString &text);

} // namespace modbuslink
