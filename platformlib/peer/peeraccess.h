#pragma once
// Where a plugin's TCP server listens and whom it serves: the parameter lines
// "LISTEN" (one address, or "any") and "ALLOW" (addresses and address/prefix
// subnets, comma-separated) of a listening plugin instance.
//
//   tarn::PeerAccess access = tarn::PeerAccess::fromArguments(Arguments);
//   if (!access.isValid()) { qCWarning(lcMine) << access.errorString(); return; }
//   server->listen(access.listenAddress(), port);
//   ...
//   QTcpSocket *socket = server->nextPendingConnection();
//   if (!access.admit(socket, lcMine(), QStringLiteral("Mine"))) return;  // closed and logged
//
// Defaults: LISTEN 127.0.0.1, ALLOW 127.0.0.1 and ::1. An IPv4 client that
// reaches a dual-stack server (LISTEN=any) as ::ffff:a.b.c.d is checked as
// a.b.c.d. Any thread; a PeerAccess does not change once made.
#include "platform_global.h"
#include "zentvarray.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

class QAbstractSocket;

namespace tarn {

class PLATFORM_EXPORT PeerAccess
{
public:
    static const char *const DefaultListen; // "127.0.0.1"
    static const char *const DefaultAllow;  // "127.0.0.1,::1"

    // The defaults.
    PeerAccess();
    // The values of the lines "LISTEN=..." and "ALLOW=..." (keys without
    // regard to case, as algo::smath::DefaultValue reads them); a missing or
    // empty value takes the default.
    static PeerAccess fromArguments(const ZentVArray &lines);
    // The keys fromArguments reads, "LISTEN" and "ALLOW": for the plugin's
    // list of its settings (tarn::ParameterLines::unknownLines).
    static QStringList settingKeys();
    // The same from the two values themselves.
    static PeerAccess parse(const QString &listen, const QString &allow);

    // False when a value could not be read; errorString() says which.
    // An invalid PeerAccess listens nowhere (null address) and allows nobody.
    bool isValid() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }

    // QHostAddress::Any for "any", else the address.
    QHostAddress listenAddress() const { return m_listen; }
    // Whether a client from this address may be served.
    bool isAllowed(const QHostAddress &peer) const;
    // The allowed subnets as text ("127.0.0.1/32,::1/128"), for logs.
    QString allowText() const;

    // Checks a fresh connection: a client outside ALLOW is logged as a
    // warning under category ("<who>: refused connection from <address>")
    // and the socket aborted. Returns whether the client may stay.
    bool admit(QAbstractSocket *socket, const QLoggingCategory &category, const QString &who) const;

private:
    void read(const QString &listen, const QString &allow);

    QHostAddress m_listen;
    QVector<QPair<QHostAddress, int>> m_allow;
    QString m_error;
};

} // namespace tarn
