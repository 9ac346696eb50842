#pragma once
// The persistent-publication list: the road map "<instance><TRESSEL>" is a
// retained publication whose values name publications ("NAME" or
// "NAME:COUNT"; "NULL..." is an empty slot). Every named publication gets a
// ResidentSubscription, so that the registry's retention store keeps its
// values; the set follows every change of the road map (docs/tressel.md).
// One instance is active at a time (SingleInstanceRule): a further one does
// nothing; it is told in "Errors" and marked as not started.
//
// Runs: in the host's main thread; road map changes written in other
// threads reach it queued.
#include "pluginclass.h"
#include "singleinstancerule.h"

#include <QHash>
#include <QMap>

class ResidentSubscription;

class Tressel : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Tressel.PluginClass.Tressel/1.0")
public:
    // The most values a publication holds; larger counts are cut to it.
    static constexpr int MaxCount = 32768;

    Tressel();
    ~Tressel() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    // Deletes the subscriptions of the active instance. The retained values
    // stay: a host that shuts down unloads every instance, and the list must
    // come back at the next start.
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID) { Q_UNUSED(UniqueID) }

    // The table of a road map: name to the number of zero values a new,
    // empty publication receives. A later entry of a name wins.
    static QMap<QString, int> roadMapTable(const ZentVArray &entries);

public slots:
    // Reconciles the persistent set with the road map; the arguments are not used.
    void SlotEventOccured(qint16 index, qint16 count, QVariant tag);

private:
    void reconcile();

    int OriginalInstance = -1;
    SingleInstanceRule m_rule{QStringLiteral("Tressel")};
    ResidentSubscription *RoadMap = nullptr;
    QHash<QString, ResidentSubscription *> AllResidentSubscribers;
    bool reconciling = false;
    bool again = false;
};
