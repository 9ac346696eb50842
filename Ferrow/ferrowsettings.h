#pragma once
// The simulator's own settings: the platform peers and the prefix of its
// publication names, kept in the native settings store of the organisation
// "drom" and the application "ferrow". The peer links read "peerPort" and
// "peerKey" from the same store (TalkThread::readSettings).
#include <QString>
#include <QStringList>

class QSettings;

struct FerrowSettings
{
    // The installation's defaults (docs/ferrow.md): one peer on port 5051 and
    // the start of the address that the peer dialog offers.
    static const char *const DefaultPeer;
    static const char *const PeerAddressPreset;
    static const char *const DefaultPrefix;

    QStringList peers;
    QString prefix;

    // Reads "peers" and "prefix", each with its default when missing.
    static FerrowSettings read(QSettings &settings);
    void write(QSettings &settings) const;
};
