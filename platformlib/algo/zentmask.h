#pragma once
#include "platform_global.h"

#include <QString>
#include <QStringList>

namespace algo {

// The IPv4 addresses of a subnet, from the last field of an address and of a
// mask: the first three fields of the address are copied, the other fields
// of the mask are ignored.
class PLATFORM_EXPORT ZentMask
{
public:
    ZentMask(QString ip, QString mask);

    QStringList SubNet() const { return listOfMySubnet; }
    static QStringList ListOfSubnetAddresses(QString ip, QString mask);

    QStringList listOfMySubnet;
};

} // namespace algo
