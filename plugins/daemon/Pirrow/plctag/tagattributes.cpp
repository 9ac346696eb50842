/*
 * Turns the attribute string of a tag into a checked TagAttributes. The text is first split into a
 * map of known, unrepeated keys, then each value is checked and converted into a local object, and
 * the symbolic path and the route are built by tagPath and routePath. The first fault ends the
 * parse with a reason, and the caller's object is assigned only when nothing failed. The small
 * helpers before the parser decide what counts as a number, an address or a host name.
 */
#include "tagattributes.h"
#include "eipcodec.h"
#include "plctag.h"

#include <QMap>
#include <algorithm>
#include <QVector>

namespace eip {

namespace {

// Lets a check report and return in one statement; error may be null.
int bad(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return PLCTAG_ERR_BAD_PARAM;
}

// A whole decimal number without sign, at most max.
bool number(const QByteArray &text, qint64 max, qint64 &out)
{
    // Ten digits at most keep the sum below within 64 bits, so it cannot overflow before it is
    // compared with max. out is left alone on failure.
    if (text.isEmpty() || text.size() > 10)
        return false;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return false;
    out = value;
    return true;
}

bool isIpv4(const QByteArray &text)
{
    const QList<QByteArray> parts = text.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &part : parts) {
        qint64 v = 0;
        if (part.size() > 3 || !number(part, 255, v) || (part.size() > 1 && part.at(0) == '0'))
            return false;
    }
    return true;
}

// Digits and dots only: meant as an address, never taken as a host name.
bool isIpv4Like(const QByteArray &text)
{
    for (char c : text) {
        if (!(c == '.' || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Checks the form only and looks nothing up. An empty label is refused, and with it a double or
// trailing dot.
bool isHostName(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QByteArray &label : text.split('.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (char c : label) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok)
                return false;
        }
    }
    return true;
}

} // namespace

int parseTagAttributes(const QByteArray &text, TagAttributes &out, QString *error)
{
    static const QByteArray keys[] = {"protocol", "gateway", "path", "cpu", "elem_size", "elem_count", "name", "debug"};
    // Collected first, so the keys may come in any order and the checks below run in a fixed one.
    QMap<QByteArray, QByteArray> values;
    if (text.isEmpty())
        return bad(error, QStringLiteral("empty attribute string"));
    for (const QByteArray &pair : text.split('&')) {
        const int eq = pair.indexOf('=');
        // Refuses a missing "=" and an empty key alike, and also the empty piece that a trailing
        // "&" leaves.
        if (eq <= 0)
            return bad(error, QStringLiteral("\"%1\" is no key=value pair").arg(QString::fromLatin1(pair)));
        const QByteArray key = pair.left(eq);
        if (std::find(std::begin(keys), std::end(keys), key) == std::end(keys))
            return bad(error, QStringLiteral("unknown key \"%1\"").arg(QString::fromLatin1(key)));
        if (values.contains(key))
            return bad(error, QStringLiteral("key \"%1\" given twice").arg(QString::fromLatin1(key)));
        // Only the first "=" separates, so a value may itself contain one. It may also be empty
        // here; the checks of the single keys decide on that.
        values.insert(key, pair.mid(eq + 1));
    }
    for (const char *required : {"protocol", "gateway", "cpu", "elem_size", "name"}) {
        if (!values.contains(required))
            return bad(error, QStringLiteral("key \"%1\" missing").arg(QLatin1String(required)));
    }

    TagAttributes a;
    const QByteArray protocol = values.value("protocol");
    if (protocol != "ab_eip" && protocol != "ab-eip")
        return bad(error, QStringLiteral("protocol \"%1\" is not ab_eip").arg(QString::fromLatin1(protocol)));

    QByteArray gateway = values.value("gateway");
    const int colon = gateway.indexOf(':');
    if (colon >= 0) {
        qint64 port = 0;
        // Everything after the first colon must be the port, so "host:80:1" fails on "80:1".
        // Without a colon the default port stays.
        if (!number(gateway.mid(colon + 1), 65535, port) || port == 0)
            return bad(error, QStringLiteral("gateway port \"%1\" is no port number")
                                  .arg(QString::fromLatin1(gateway.mid(colon + 1))));
        a.port = quint16(port);
        gateway = gateway.left(colon);
    }
    if (!isIpv4(gateway) && !(isHostName(gateway) && !isIpv4Like(gateway)))
        return bad(error, QStringLiteral("gateway \"%1\" is no IPv4 address or host name").arg(QString::fromLatin1(gateway)));
    a.host = gateway;

    const QByteArray cpu = values.value("cpu");
    if (cpu == "lgx") {
        a.family = TagAttributes::Family::Logix;
    } else if (cpu == "micro800") {
        a.family = TagAttributes::Family::Micro800;
    } else if (cpu == "plc5" || cpu == "slc500" || cpu == "lgxpccc" || cpu == "mlgx") {
        // Known families over PCCC, which this layer does not speak; checked
        // after the rest so that a string with other faults is BAD_PARAM.
    } else {
        return bad(error, QStringLiteral("cpu \"%1\" is no known family").arg(QString::fromLatin1(cpu)));
    }

    if (values.contains("path")) {
        QVector<int> numbers;
        // "1,0" becomes the numbers 1 and 0. An empty part, as in "1,,0", is refused by number.
        for (const QByteArray &part : values.value("path").split(',')) {
            qint64 v = 0;
            if (!number(part, 255, v))
                return bad(error, QStringLiteral("path \"%1\" is no list of numbers")
                                      .arg(QString::fromLatin1(values.value("path"))));
            numbers << int(v);
        }
        QString why;
        QByteArray route;
        if (!routePath(numbers, route, &why))
            return bad(error, QStringLiteral("path \"%1\": %2").arg(QString::fromLatin1(values.value("path")), why));
        // A micro800 is spoken to directly: its path is checked and not used.
        if (a.family == TagAttributes::Family::Logix)
            a.route = route;
    } else if (a.family == TagAttributes::Family::Logix && cpu == "lgx") {
        return bad(error, QStringLiteral("key \"path\" missing, cpu lgx needs a route"));
    }

    qint64 v = 0;
    // The limit 8 refuses large numbers; the list then drops 0, 3, 5, 6 and 7.
    if (!number(values.value("elem_size"), 8, v) || !(v == 1 || v == 2 || v == 4 || v == 8))
        return bad(error, QStringLiteral("elem_size \"%1\" is not 1, 2, 4 or 8")
                              .arg(QString::fromLatin1(values.value("elem_size"))));
    a.elemSize = int(v);
    if (values.contains("elem_count")) {
        if (!number(values.value("elem_count"), 65535, v) || v < 1)
            return bad(error, QStringLiteral("elem_count \"%1\" is not 1 to 65535")
                                  .arg(QString::fromLatin1(values.value("elem_count"))));
        // At most 8 * 65535 = 524280 bytes result, so byteSize stays well within an int.
        a.elemCount = int(v);
    }
    if (values.contains("debug")) {
        if (!number(values.value("debug"), 5, v))
            return bad(error, QStringLiteral("debug \"%1\" is not 0 to 5").arg(QString::fromLatin1(values.value("debug"))));
        a.debug = int(v);
    }

    a.name = values.value("name");
    QString why;
    if (!tagPath(a.name, a.path, &why))
        return bad(error, why);

    if (cpu != "lgx" && cpu != "micro800") {
        if (error)
            *error = QStringLiteral("cpu \"%1\" speaks PCCC, which this layer does not serve").arg(QString::fromLatin1(cpu));
        return PLCTAG_ERR_UNSUPPORTED;
    }
    // Assigned last, so out keeps its old content on any error.
    out = a;
    return PLCTAG_STATUS_OK;
}

} // namespace eip
