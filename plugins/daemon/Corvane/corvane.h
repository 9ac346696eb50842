#pragma once
// The plugin of the legacy PC/104 boards (DMM-32, Athena) of a scanning frame
// or an I/O cabinet. Each instance is one CorvaneSpur (corvanespur.h).
//
// Runs: in the host's main thread.
#include "pluginclass.h"
#include "pluginstatus.h"

#include <QLoggingCategory>
#include <QMap>

Q_DECLARE_LOGGING_CATEGORY(lcCorvane)

class CorvaneSpur;

class Corvane : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Corvane.PluginClass.Corvane/1.0")
public:
    explicit Corvane(QObject *parent = nullptr);
    ~Corvane() override;

    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    void unload(int UniqueID) override;
    Q_INVOKABLE const QString RequestLocalPluginDesc();
    Q_INVOKABLE void ReleasePlugin(int UniqueID);

    void Alarm(QString txt);
    void Error(QString txt);
    void Message(QString txt);

    CorvaneSpur *instance(int UniqueID) const { return scannerSpurs.value(UniqueID, nullptr); }

private:
    int id = -1;
    QMap<int, CorvaneSpur *> scannerSpurs;
    tarn::PluginStatus m_status;
};
