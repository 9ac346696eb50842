#pragma once
// The MIS reel-report plugin: runs one reel-report service (misservice.h)
// that writes one row per reel into the PostgreSQL table "_mis_reelreports".
//
// Parameter lines (keys without regard to case): PORT ("5432"), IP
// ("127.0.0.1"), NAME ("mis"), USER ("Drom"), PASSWORD (the deployment's
// setting "Orlend/DefaultPassword" in the host's settings file, empty when
// unset), CONFIG (the dataset file); another line is told in "Errors".
//
// One service per plugin object (the connection name is fixed;
// SingleInstanceRule): a second instance while a service exists is refused in
// "Errors" and marked as not started, and only the unload of the instance
// that started it ends it. The stop write of the interrupted
// reel runs inside unload.
// Runs: in the host's event-loop thread. See docs/orlend.md.
#include "misservice.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

namespace mis_service {

class Orlend : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Orlend.PluginClass.Orlend/1.0")
public:
    Orlend();
    ~Orlend() override;

    void preload(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    // The deployment's default password: key "Orlend/DefaultPassword" of the
    // host's settings file; empty when unset.
    static QString defaultPassword();

    // The running service (null when none), and the clock the next service
    // reads (tests).
    MisService *service() const { return misService; }
    void setClock(MisService::Clock clock) { serviceClock = std::move(clock); }

public slots:
    void slotError(QString err);

private:
    void stopService();

    bool m_toldStarted = false; // "Orlend Started" since the last unload
    MisService *misService = nullptr;
    SingleInstanceRule m_rule{QStringLiteral("Orlend")};
    tarn::PluginStatus m_status;
    MisService::Clock serviceClock;
};

} // namespace mis_service
