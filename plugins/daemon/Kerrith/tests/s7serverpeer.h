#pragma once
// The S7 server of the npm package node-snap7, run by the kit's script
// testsupport/peers/node/s7_server.js, as a TestPeer on 127.0.0.N port 102.
// scripts/install-deps.sh installs the package next to the script.
//
//   tarntest::LoopbackAddress own;
//   S7ServerPeer plc;
//   QVERIFY2(plc.start(own), qPrintable(plc.startError()));   // on own's address once started
//   QVERIFY(plc.set("DB", 1, 0, QByteArray::fromHex("ff38")));
//   QByteArray bytes = plc.get("DB", 1, 0, 2);
//   int reads = plc.reads("DB", 1, 0);     // "read DB 1 0 ..." lines of its log
//   plc.stopServing(); plc.startServing(); // links closed, memory kept
#include "loopback.h"
#include "signalwaiter.h"
#include "testpeer.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

class S7ServerPeer : public tarntest::TestPeer
{
public:
    static QString script() { return kitScript(QStringLiteral("node/s7_server.js")); }
    // Whether node-snap7 is built next to the script.
    static bool installed()
    {
        return QFile::exists(kitScript(QStringLiteral("node/node_modules/node-snap7/build/Release/node_snap7.node")));
    }
    static QString notInstalled()
    {
        return QStringLiteral("node-snap7 is not installed in testsupport/peers/node: run scripts/install-deps.sh");
    }

    // Serves DB 1, 2 and 3 (or the data blocks of "--db N:SIZE" in extra),
    // MK, PE and PA at port 102 of own's address, or of another that own
    // draws while the port is taken there.
    bool start(tarntest::LoopbackAddress &own, const QStringList &extra = {})
    {
        if (!installed()) {
            m_startError = notInstalled();
            return false;
        }
        return tarntest::listenOnOwnAddress(own, 102, [&](const QHostAddress &host) {
            setCommand(node(), QStringList{script(), QStringLiteral("--host"), host.toString()} + extra);
            setReadyText(QStringLiteral("ready"));
            return TestPeer::start();
        });
    }
    QString startError() const { return m_startError.isEmpty() ? errorString() : m_startError; }

    // Sends a command and waits for its "done" line.
    bool command(const QString &line, int timeoutMs = 5000)
    {
        const QString done = QStringLiteral("done ") + line;
        const int before = exactCount(done);
        send(line);
        return tarntest::waitUntil([&] { return exactCount(done) > before; }, timeoutMs);
    }
    bool set(const QString &area, int db, int start, const QByteArray &bytes)
    {
        return command(QStringLiteral("set %1 %2 %3 %4").arg(area).arg(db).arg(start).arg(QString::fromLatin1(bytes.toHex())));
    }
    // Stores now at once and after right after the next read of the area
    // has been answered (--resourceless only).
    bool afterRead(const QString &area, int db, int start, const QByteArray &after, const QByteArray &now)
    {
        return command(QStringLiteral("afterread %1 %2 %3 %4 %5")
                           .arg(area)
                           .arg(db)
                           .arg(start)
                           .arg(QString::fromLatin1(after.toHex()), QString::fromLatin1(now.toHex())));
    }
    QByteArray get(const QString &area, int db, int start, int count)
    {
        const QString prefix = QStringLiteral("bytes %1 %2 %3 ").arg(area).arg(db).arg(start);
        if (!command(QStringLiteral("get %1 %2 %3 %4").arg(area).arg(db).arg(start).arg(count)))
            return QByteArray();
        const QStringList lines = log();
        for (int i = lines.size() - 1; i >= 0; --i) {
            if (lines.at(i).startsWith(prefix))
                return QByteArray::fromHex(lines.at(i).mid(prefix.size()).toLatin1());
        }
        return QByteArray();
    }
    bool stopServing() { return command(QStringLiteral("stop")); }
    bool startServing() { return command(QStringLiteral("start")); }

    // Log lines of reads (or writes) served at that place.
    QStringList served(const QString &what, const QString &area, int db, int start)
    {
        const QString prefix = QStringLiteral("%1 %2 %3 %4 ").arg(what, area).arg(db).arg(start);
        QStringList out;
        for (const QString &line : log()) {
            if (line.startsWith(prefix))
                out << line;
        }
        return out;
    }
    int reads(const QString &area, int db, int start) { return served(QStringLiteral("read"), area, db, start).size(); }
    int writes(const QString &area, int db, int start) { return served(QStringLiteral("write"), area, db, start).size(); }
    // Lines that start with part ("read ", "write ", "client added").
    int linesStarting(const QString &part)
    {
        int n = 0;
        for (const QString &line : log())
            n += line.startsWith(part) ? 1 : 0;
        return n;
    }
    // The "ms=" time of a log line.
    static qint64 msOf(const QString &line)
    {
        static const QRegularExpression at(QStringLiteral("ms=(\\d+)"));
        const auto m = at.match(line);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    }

private:
    int exactCount(const QString &line)
    {
        int n = 0;
        for (const QString &l : log())
            n += l == line ? 1 : 0;
        return n;
    }
    QString m_startError;
};
