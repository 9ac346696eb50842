/*
 * Maps the peer list and the name prefix to two keys of the caller's store; read and write must
 * spell the keys alike.
 */
#include "ferrowsettings.h"

#include <QSettings>

const char *const FerrowSettings::DefaultPeer = "192.168.1.10:5051";
const char *const FerrowSettings::PeerAddressPreset = "192.168.1.";
const char *const FerrowSettings::DefaultPrefix = "prefix.";

FerrowSettings FerrowSettings::read(QSettings &settings)
{
    FerrowSettings result;
    result.peers = settings.value(QStringLiteral("peers"), QStringList{QString::fromLatin1(DefaultPeer)}).toStringList();
    result.prefix = settings.value(QStringLiteral("prefix"), QString::fromLatin1(DefaultPrefix)).toString();
    return result;
}

void FerrowSettings::write(QSettings &settings) const
{
    settings.setValue(QStringLiteral("peers"), peers);
    settings.setValue(QStringLiteral("prefix"), prefix);
    // Flushes at once, so a failure shows in the store's status when write returns.
    settings.sync();
}
