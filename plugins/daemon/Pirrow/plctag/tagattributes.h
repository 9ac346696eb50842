#pragma once
// The attribute string of a tag, read strictly: "key=value" pairs joined by
// "&", each key once, no other keys, every number whole and in range.
//
//   protocol    "ab_eip" (or "ab-eip")                             required
//   gateway     IPv4 address or host name, optionally ":port"      required
//   path        route: port,link pairs such as "1,0"               required for "lgx"
//   cpu         "lgx" or "micro800"; "plc5", "slc500", "lgxpccc"
//               and "mlgx" are known but not served               required
//   elem_size   1, 2, 4 or 8                                       required
//   elem_count  1 to 65535 (the element count of the services)     default 1
//   name        the tag name (see eip::tagPath)                    required
//   debug       0 to 5                                             default 0
//
// A string that breaks a rule gives PLCTAG_ERR_BAD_PARAM, a PCCC family
// PLCTAG_ERR_UNSUPPORTED.
#include <QByteArray>
#include <QString>

namespace eip {

struct TagAttributes
{
    enum class Family { Logix, Micro800 };

    QByteArray host;
    quint16 port = 44818;
    Family family = Family::Logix;
    QByteArray route;   // port segments; empty for an unrouted family
    QByteArray name;
    QByteArray path;    // the symbolic path of name
    int elemSize = 0;
    int elemCount = 1;
    int debug = 0;

    int byteSize() const { return elemSize * elemCount; }
    // The link's key: host and port.
    QString gatewayKey() const { return QString::fromLatin1(host) + QLatin1Char(':') + QString::number(port); }
};

// PLCTAG_STATUS_OK and out filled, or the error code with the reason in error.
int parseTagAttributes(const QByteArray &text, TagAttributes &out, QString *error);

} // namespace eip
