#include "zentmask.h"

#include <algorithm>

namespace algo {

namespace {
// The last dot-separated field as a decimal number; 0 when it is none.
int lastField(const QString &text)
{
    bool ok = false;
    const int value = text.mid(text.lastIndexOf(QLatin1Char('.')) + 1).toInt(&ok, 10);
    return ok ? value : 0;
}
} // namespace

ZentMask::ZentMask(QString ip, QString mask)
{
    const int m = lastField(mask);
    const int a = lastField(ip);
    const QString prefix = ip.left(ip.lastIndexOf(QLatin1Char('.')) + 1);
    int first = 0;
    qint64 count = 256;
    if (m != 0) {
        first = a & m & 255;
        count = 256 - qint64(m);
    }
    // No address past .255, whatever the mask field holds.
    count = std::min<qint64>(count, 256 - first);
    for (qint64 k = 0; k < count; ++k)
        listOfMySubnet.append(prefix + QString::number(first + k));
}

QStringList ZentMask::ListOfSubnetAddresses(QString ip, QString mask)
{
    return ZentMask(ip, mask).SubNet();
}

} // namespace algo
