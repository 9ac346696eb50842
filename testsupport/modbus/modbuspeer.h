#pragma once
// The pymodbus server of the Modbus plugin tests (peers/modbus_server.py) as
// a TestPeer, and the one-shot pymodbus client (peers/modbus_client.py).
#include "loopback.h"
#include "signalwaiter.h"
#include "testpeer.h"
#include "childprocess.h"

#include <QDir>
#include <QStringList>

inline QString modbusPeerScript(const QString &name)
{
    return QDir(QStringLiteral(TARN_MODBUS_PEERS_DIR)).absoluteFilePath(name);
}

class ModbusServerPeer : public tarntest::TestPeer
{
public:
    // Modbus TCP on 127.0.0.1:port; sets are "<table> <address> <values...>"
    // stored before the server answers.
    bool startTcp(quint16 port, const QStringList &sets = {})
    {
        QStringList args{modbusPeerScript(QStringLiteral("modbus_server.py")), QStringLiteral("--port"),
                         QString::number(port)};
        for (const QString &s : sets)
            args << QStringLiteral("--set") << s;
        setCommand(python(), args);
        setAddress(QHostAddress(QHostAddress::LocalHost), port);
        return start();
    }
    // Modbus RTU on one end of a serial line, answering unit only.
    bool startRtu(const QString &serialPort, int unit, const QStringList &sets = {})
    {
        QStringList args{modbusPeerScript(QStringLiteral("modbus_server.py")), QStringLiteral("--serial"), serialPort,
                         QStringLiteral("--unit"), QString::number(unit)};
        for (const QString &s : sets)
            args << QStringLiteral("--set") << s;
        setCommand(python(), args);
        setReadyText(QStringLiteral("ready"));
        return start();
    }
    void set(const QString &what) { send(QStringLiteral("set ") + what); }
    // Requests that reached one block: "request <table> <address> <count>".
    int requests(const QString &table, int address)
    {
        return logCount(QStringLiteral("request %1 %2 ").arg(table).arg(address));
    }
    // Whether the log holds exactly this line.
    bool hasLine(const QString &line) { return log().contains(line); }
    // Log lines that start with part.
    QStringList linesStarting(const QString &part)
    {
        QStringList out;
        for (const QString &l : log()) {
            if (l.startsWith(part))
                out << l;
        }
        return out;
    }
};

// Runs the pymodbus client once against host:port; returns its output line.
inline QString modbusClient(quint16 port, const QStringList &command, const QString &host = QStringLiteral("127.0.0.1"),
                            const QString &source = QString())
{
    QStringList args{modbusPeerScript(QStringLiteral("modbus_client.py")), QStringLiteral("--host"), host,
                     QStringLiteral("--port"), QString::number(port)};
    if (!source.isEmpty())
        args << QStringLiteral("--source") << source;
    args << command;
    QString out;
    QString err;
    const int status = tarntest::runProgramWithEvents(tarntest::TestPeer::python(), args, &out, &err, 20000);
    if (status < 0)
        return QStringLiteral("did not run: ") + err;
    if (out.trimmed().isEmpty())
        return QStringLiteral("no answer: ") + err;
    return out.trimmed();
}
