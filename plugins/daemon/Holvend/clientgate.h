#pragma once
// Which clients the Modbus TCP server takes. Modbus has no login, and any
// client that reaches the server can write publications: with a "CLIENTS"
// list only the addresses on it are taken, without one only loopback
// clients. A refused client is closed at once and reported in "Errors", once
// per address. Runs in the server's thread.
#include <QHostAddress>
#include <QList>
#include <QModbusTcpServer>
#include <QSet>
#include <QStringList>

class ClientGate : public QModbusTcpConnectionObserver
{
public:
    // clients: the "CLIENTS" text, addresses separated by ","; hasList false
    // when the file has no "CLIENTS" element. Entries that are no address are
    // left out and listed by badEntries().
    ClientGate(bool hasList, const QString &clients);

    bool acceptNewConnection(QTcpSocket *newClient) override;
    bool accepts(const QHostAddress &peer) const;
    QStringList badEntries() const { return m_bad; }
    // The clients taken, for the log: the addresses, or "loopback addresses".
    QString allowText() const;

private:
    bool m_hasList;
    QList<QHostAddress> m_allowed;
    QStringList m_bad;
    QSet<QString> m_reported;
};
