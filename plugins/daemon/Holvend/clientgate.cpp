/*
 * Settles at connect time whether a Modbus TCP client is kept. The constructor turns the list into
 * addresses in one common form, and each peer is brought into that form before it is compared, so
 * a plain address lookup is enough. Refused addresses are remembered as text, which keeps a client
 * that retries from filling the error log.
 */
#include "clientgate.h"
#include "holvendlog.h"
#include "statusreport.h"

#include <QTcpSocket>

namespace {

// IPv4 clients of a dual-stack socket show as ::ffff:a.b.c.d.
QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

} // namespace

ClientGate::ClientGate(bool hasList, const QString &clients) : m_hasList(hasList)
{
    if (!hasList)
        return;
    for (const QString &entry : clients.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QHostAddress address(entry.trimmed());
        if (address.isNull())
            m_bad << entry.trimmed();
        else
            m_allowed << plain(address);
    }
}

bool ClientGate::accepts(const QHostAddress &peer) const
{
    const QHostAddress client = plain(peer);
    // No list and a list without one usable address differ: the first admits loopback clients, the
    // second refuses everyone, and allowText() then says "none".
    if (!m_hasList)
        return client.isLoopback();
    return m_allowed.contains(client);
}

QString ClientGate::allowText() const
{
    if (!m_hasList)
        return QStringLiteral("loopback addresses");
    QStringList addresses;
    for (const QHostAddress &address : m_allowed)
        addresses << address.toString();
    return addresses.isEmpty() ? QStringLiteral("none") : addresses.join(QStringLiteral(", "));
}

bool ClientGate::acceptNewConnection(QTcpSocket *newClient)
{
    const QHostAddress peer = plain(newClient->peerAddress());
    if (accepts(peer))
        return true;
    const QString text = peer.toString();
    if (!m_reported.contains(text)) {
        m_reported.insert(text);
        tarn::reportError(m_hasList ? QStringLiteral("Modbus server refused a client from %1: not in CLIENTS").arg(text)
                                    : QStringLiteral("Modbus server refused a client from %1: without CLIENTS only "
                                                     "loopback clients are taken")
                                          .arg(text),
                          lcHolvend());
    }
    return false;
}
