#pragma once
// A test's own gateway client on loopback: sends raw bytes and reads back
// exact bytes. Waits have generous limits: a busy machine may be slow, and a
// wait ends as soon as its bytes are there.
#include "signalwaiter.h"

#include <QHostAddress>
#include <QTcpSocket>

class GatewayClient
{
public:
    // Connects from the address from (any loopback address when null).
    explicit GatewayClient(quint16 port, const QHostAddress &from = QHostAddress(),
                           const QHostAddress &to = QHostAddress(QHostAddress::LocalHost))
    {
        if (!from.isNull())
            m_socket.bind(from, 0);
        m_socket.connectToHost(to, port);
        m_socket.waitForConnected(30000);
    }

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    // The next n bytes, or fewer when they do not come in time.
    QByteArray read(int n, int timeoutMs = 30000)
    {
        tarntest::waitUntil(
            [&] {
                m_buffer += m_socket.readAll();
                return m_buffer.size() >= n;
            },
            timeoutMs);
        const QByteArray out = m_buffer.left(n);
        m_buffer.remove(0, out.size());
        return out;
    }

    // Sends the bytes and returns as many bytes as expected holds.
    QByteArray exchange(const QByteArray &bytes, const QByteArray &expected, int timeoutMs = 30000)
    {
        send(bytes);
        return read(expected.size(), timeoutMs);
    }

    // Whatever arrives within ms (for "nothing more came").
    QByteArray pending(int ms = 100)
    {
        tarntest::settle(ms);
        m_buffer += m_socket.readAll();
        const QByteArray out = m_buffer;
        m_buffer.clear();
        return out;
    }

    // Waits until the gateway has closed the connection.
    bool waitForClose(int timeoutMs = 30000)
    {
        return tarntest::waitUntil(
            [&] {
                m_buffer += m_socket.readAll();
                return m_socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
