/*
 * Answers the FTP commands of one client from the public fields a test has set, and records each
 * line received. Control bytes are cut into lines, and each line is answered in turn; EPSV or PASV
 * opens a fresh data listener, and LIST, RETR or STOR notes what to transfer. That command and the
 * data connection can arrive in either order, so both lead to runTransfer, which starts once it
 * has the two. Transfers end in finishData, which lets go of the data socket and resets the shared
 * state before the final reply.
 */
#include "scriptedftpserver.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

ScriptedFtpServer::ScriptedFtpServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_dataServer(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedFtpServer::onConnection);
    connect(m_dataServer, &QTcpServer::newConnection, this, &ScriptedFtpServer::onDataConnection);
}

bool ScriptedFtpServer::listen()
{
    // Port 0 lets the system pick a free port, which port() reports afterwards.
    return m_server->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

quint16 ScriptedFtpServer::port() const
{
    return m_server->serverPort();
}

void ScriptedFtpServer::onConnection()
{
    QTcpSocket *socket = m_server->nextPendingConnection();
    if (m_control) {
        socket->write("421 one client at a time\r\n");
        socket->disconnectFromHost();
        return;
    }
    m_control = socket;
    m_buffer.clear();
    connect(socket, &QTcpSocket::readyRead, this, &ScriptedFtpServer::onControlData);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Clearing m_control lets the next client in; the empty reply below ends a transfer
        // without sending anything.
        if (socket == m_control)
            m_control = nullptr;
        finishData(QByteArray());
        m_longLeft = 0;
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::bytesWritten, this, &ScriptedFtpServer::pumpLongReply);
    if (!greeting.isEmpty())
        socket->write(greeting);
}

void ScriptedFtpServer::onControlData()
{
    m_buffer += m_control->readAll();
    int lf;
    // A command can end the connection, so m_control is checked again for each line. An unfinished
    // line waits in the buffer: "USER a\r\nPA" yields "USER a" and keeps "PA".
    while (m_control && (lf = m_buffer.indexOf('\n')) >= 0) {
        QByteArray line = m_buffer.left(lf);
        m_buffer.remove(0, lf + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        commands.append(line);
        command(line);
    }
}

void ScriptedFtpServer::reply(const QByteArray &text)
{
    if (m_control)
        m_control->write(text);
}

void ScriptedFtpServer::command(const QByteArray &line)
{
    const int space = line.indexOf(' ');
    const QByteArray verb = (space < 0 ? line : line.left(space)).toUpper();
    const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);

    // ABOR comes before the scripted replies, so an entry for it in replies has no effect. With a
    // transfer or data connection open it gets two final replies, otherwise one.
    if (verb == "ABOR") {
        if (m_transferring || m_data) {
            finishData(QByteArray());
            reply("426 Transfer aborted\r\n226 ABOR done\r\n");
        } else {
            reply("225 No transfer to abort\r\n");
        }
        return;
    }
    // A scripted reply replaces the whole action as well as the text: with an entry for EPSV, no
    // data listener is opened.
    if (replies.contains(verb)) {
        reply(replies.value(verb));
        return;
    }
    if (verb == "USER") {
        reply("331 Password required\r\n");
    } else if (verb == "PASS") {
        reply("230 Logged in\r\n");
    } else if (verb == "TYPE") {
        reply("200 Type set\r\n");
    } else if (verb == "CWD") {
        if (longReplyBytes > 0) {
            m_longLeft = longReplyBytes;
            reply("250 ");
            pumpLongReply();
        } else {
            reply("250 Folder changed\r\n");
        }
    } else if (verb == "SIZE") {
        if (files.contains(argument))
            reply("213 " + QByteArray::number(files.value(argument).size()) + "\r\n");
        else
            reply("550 No such file\r\n");
    } else if (verb == "EPSV") {
        if (!epsv) {
            reply("502 EPSV not implemented\r\n");
            return;
        }
        openDataListener();
        reply("229 Entering Extended Passive Mode (|||" + QByteArray::number(m_dataServer->serverPort()) + "|)\r\n");
    } else if (verb == "PASV") {
        openDataListener();
        // The port travels as two decimal bytes: 50000 is sent as 195,80, since 195 * 256 + 80 =
        // 50000.
        const quint16 p = m_dataServer->serverPort();
        reply("227 Entering Passive Mode (" + pasvAddress + "," + QByteArray::number(p / 256) + ","
              + QByteArray::number(p % 256) + ")\r\n");
    } else if (verb == "LIST" || verb == "RETR" || verb == "STOR") {
        if (verb == "RETR" && !files.contains(argument)) {
            reply("550 No such file\r\n");
            // The client may have connected for data already, so that connection is dropped too.
            finishData(QByteArray());
            return;
        }
        m_pendingVerb = verb;
        m_pendingName = argument;
        reply("150 Opening data connection\r\n");
        runTransfer();
    } else if (verb == "QUIT") {
        reply("221 Bye\r\n");
        m_control->disconnectFromHost();
    } else {
        reply("502 Not implemented\r\n");
    }
}

void ScriptedFtpServer::pumpLongReply()
{
    // Streams the over-long line in pieces so that the server itself never
    // holds more than one piece.
    while (m_control && m_longLeft > 0 && m_control->bytesToWrite() < 64 * 1024) {
        // Once 64 KiB are waiting the loop stops, and bytesWritten calls in again. For 40000 bytes
        // the pieces are 16384, 16384 and 7232, with the line end after the last.
        const qint64 n = qMin<qint64>(m_longLeft, 16 * 1024);
        if (m_control->write(QByteArray(int(n), 'x')) < 0) {
            m_longLeft = 0;
            return;
        }
        m_longLeft -= n;
        m_longSent += n;
        if (m_longLeft == 0)
            m_control->write("\r\n");
    }
}

void ScriptedFtpServer::openDataListener()
{
    // A listening server refuses a second listen(), so it is closed first.
    m_dataServer->close();
    m_dataServer->listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
}

void ScriptedFtpServer::onDataConnection()
{
    QTcpSocket *socket = m_dataServer->nextPendingConnection();
    ++m_dataConnections;
    // Each listener takes one connection; the next transfer needs a new EPSV or PASV.
    m_dataServer->close();
    m_data = socket;
    m_upload.clear();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == m_data)
            m_upload += socket->readAll();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // In an upload the client's close marks the end of the file. The last bytes are read and
        // the file stored before the 226 goes out, so a test that has seen the reply finds the
        // content in files.
        if (socket == m_data && m_pendingVerb == "STOR") {
            m_upload += socket->readAll();
            files.insert(m_pendingName, m_upload);
            finishData("226 Stored\r\n");
        }
    });
    runTransfer();
}

void ScriptedFtpServer::runTransfer()
{
    if (!m_data || m_pendingVerb.isEmpty() || m_transferring)
        return;
    m_transferring = true;
    if (m_pendingVerb == "LIST") {
        m_data->write(listing);
        finishData("226 Listing sent\r\n");
    } else if (m_pendingVerb == "RETR") {
        const QByteArray content = files.value(m_pendingName);
        if (stallRetr) {
            m_data->write(content.left(1000));
            // m_transferring stays true here, which is why a later ABOR answers with 426 and 226.
            return; // held open until ABOR
        }
        m_data->write(content);
        finishData("226 Transfer complete\r\n");
    }
    // STOR: finished when the client closes the data connection.
}

void ScriptedFtpServer::finishData(const QByteArray &finalReply)
{
    if (m_data) {
        QTcpSocket *data = m_data;
        // Cleared before disconnecting, because disconnected can be emitted at once and its
        // handler compares against m_data; an aborted upload is therefore not stored.
        m_data = nullptr;
        data->disconnectFromHost();
        connect(data, &QTcpSocket::disconnected, data, &QObject::deleteLater);
        // A socket that is already closed emits no further disconnected, so it is deleted here;
        // otherwise bytes still queued are sent first and the signal deletes it.
        if (data->state() == QAbstractSocket::UnconnectedState)
            data->deleteLater();
    }
    m_pendingVerb.clear();
    m_pendingName.clear();
    m_transferring = false;
    if (!finalReply.isEmpty())
        reply(finalReply);
}
