/*
 * Turns the LISTEN and ALLOW texts into a listen address and a list of subnets, then judges peers
 * by that list. fromArguments() looks the texts up and parse() hands them to read(), where all
 * parsing happens; the constructor uses read() too, with empty texts, to get the defaults. The
 * result is all or nothing: one unreadable part leaves a null address, an empty list and an error
 * text. Entries and peers go through plain(), so that both sides of a comparison have the same
 * form.
 */
#include "peeraccess.h"
#include "smath.h"

#include <QAbstractSocket>
#include <QStringList>

namespace tarn {

const char *const PeerAccess::DefaultListen = "127.0.0.1";
const char *const PeerAccess::DefaultAllow = "127.0.0.1,::1";

namespace {

// An IPv4 address written as IPv6 (::ffff:a.b.c.d) as the plain IPv4 address.
QHostAddress plain(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

// One address, strictly: no host names, no blanks inside.
bool readAddress(const QString &text, QHostAddress *out)
{
    if (text.isEmpty() || text.contains(QLatin1Char(' ')))
        return false;
    // Parsed into a local, so that the caller's address is left as it was when the text is
    // refused.
    QHostAddress address;
    if (!address.setAddress(text))
        return false;
    *out = address;
    return true;
}

} // namespace

PeerAccess::PeerAccess()
{
    read(QString(), QString());
}

QStringList PeerAccess::settingKeys()
{
    return {QStringLiteral("LISTEN"), QStringLiteral("ALLOW")};
}

PeerAccess PeerAccess::fromArguments(const ZentVArray &lines)
{
    // The order matters: key 0 must be LISTEN and key 1 ALLOW, or the two values change places.
    const QStringList keys = settingKeys();
    const QString listen = algo::smath::DefaultValue(keys.at(0), lines, QString(), true).toString();
    const QString allow = algo::smath::DefaultValue(keys.at(1), lines, QString(), true).toString();
    return parse(listen, allow);
}

PeerAccess PeerAccess::parse(const QString &listen, const QString &allow)
{
    PeerAccess access;
    access.read(listen, allow);
    return access;
}

void PeerAccess::read(const QString &listenText, const QString &allowText)
{
    PeerAccess &access = *this;
    access.m_listen = QHostAddress();
    access.m_allow.clear();
    access.m_error.clear();
    // Errors are collected, not returned at the first, so that one message names every unreadable
    // part.
    QStringList errors;

    QString listen = listenText.trimmed();
    if (listen.isEmpty())
        listen = QLatin1String(DefaultListen);
    if (listen.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0) {
        access.m_listen = QHostAddress(QHostAddress::Any);
    } else if (!readAddress(listen, &access.m_listen)) {
        errors << QStringLiteral("LISTEN \"%1\" is not an address or \"any\"").arg(listenText.trimmed());
    }

    QString allow = allowText.trimmed();
    if (allow.isEmpty())
        allow = QLatin1String(DefaultAllow);
    // Empty parts are skipped, so "a,,b" reads as two entries. A text of commas alone is not empty
    // and takes no default: it gives a valid list that allows nobody.
    const QStringList entries = allow.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        const int slash = entry.indexOf(QLatin1Char('/'));
        QHostAddress address;
        if (!readAddress(slash < 0 ? entry : entry.left(slash), &address)) {
            errors << QStringLiteral("ALLOW entry \"%1\" is not an address or address/prefix").arg(entry);
            continue;
        }
        // Without a slash the prefix is the full length, so the entry means that single address.
        const int bits = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
        int prefix = bits;
        if (slash >= 0) {
            const QString prefixText = entry.mid(slash + 1);
            bool digits = !prefixText.isEmpty() && prefixText.size() <= 3;
            for (const QChar c : prefixText)
                digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            prefix = digits ? prefixText.toInt() : -1;
            if (prefix < 0 || prefix > bits) {
                errors << QStringLiteral("ALLOW entry \"%1\" has a prefix outside 0 to %2").arg(entry).arg(bits);
                continue;
            }
        }
        // ::ffff:a.b.c.d/p with p >= 96 is the IPv4 subnet a.b.c.d/(p - 96).
        const QHostAddress v4 = plain(address);
        if (v4.protocol() == QAbstractSocket::IPv4Protocol && bits == 128) {
            if (prefix >= 96) {
                address = v4;
                prefix -= 96;
            }
        }
        access.m_allow.append(qMakePair(address, prefix));
    }

    if (!errors.isEmpty()) {
        access.m_error = errors.join(QStringLiteral("; "));
        access.m_listen = QHostAddress();
        access.m_allow.clear();
    }
}

bool PeerAccess::isAllowed(const QHostAddress &peer) const
{
    const QHostAddress from = plain(peer);
    if (from.isNull())
        return false;
    for (const auto &subnet : m_allow) {
        if (subnet.first.protocol() == from.protocol() && from.isInSubnet(subnet.first, subnet.second))
            return true;
    }
    return false;
}

QString PeerAccess::allowText() const
{
    QStringList out;
    for (const auto &subnet : m_allow)
        out << QStringLiteral("%1/%2").arg(subnet.first.toString()).arg(subnet.second);
    return out.join(QLatin1Char(','));
}

bool PeerAccess::admit(QAbstractSocket *socket, const QLoggingCategory &category, const QString &who) const
{
    if (!socket)
        return false;
    if (isAllowed(socket->peerAddress()))
        return true;
    // Logged before the abort, because a closed socket no longer knows its peer address.
    qCWarning(category).noquote() << QStringLiteral("%1: refused connection from %2 (not in ALLOW %3)")
                                         .arg(who, plain(socket->peerAddress()).toString(), allowText());
    // Closes at once and discards unsent data. The socket object is not deleted here.
    socket->abort();
    return false;
}

} // namespace tarn
