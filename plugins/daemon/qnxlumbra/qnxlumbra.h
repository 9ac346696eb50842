#pragma once
// Relays the names of the legacy QNX equipment to the other computers of the
// bus: while an instance runs, every possible name that isQnxTag() accepts
// gets one global subscription (docs/relay-plugins.md). All instances share
// one set of relays; the last unload deletes them. A parameter line that no
// setting takes is told in "Errors"; nothing else is written there.
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QHash>
#include <QStringList>

class Subscription;

class QnxLumbra : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "PluginClass.QnxLumbra/1.0")
public:
    QnxLumbra();
    ~QnxLumbra() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID) { Q_UNUSED(UniqueID) }

    // Whether a name is relayed: it starts with "//Scanner" or "//IOCabinet",
    // does not hold ".TrendTriggerHND" and holds no entry of the exclude
    // list (all case-sensitive).
    bool isQnxTag(const QString &name) const;
    // The EXCLUDE value of the lines, when one names it: the text after the
    // first "=" of the last line whose upper-cased text holds "EXCLUDE",
    // without blanks, split at commas, empty parts dropped.
    static bool excludeLine(const ZentVArray &Arguments, QStringList *list);

public slots:
    void SlotRequestRelay(QString name);

private:
    QHash<QString, Subscription *> subscriptionsRelays;
    tarn::PluginStatus m_status;
    int attempts = 0;
    QStringList excludeList;
};
