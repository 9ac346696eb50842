#pragma once
// The valve actuator plugin. Its configuration file (parameter line
// "CONFIG=<path>", root "Valves") lists groups of valves, one controller
// endpoint each; every group is a ValmoraObject (valmoraobject.h) in a thread
// of its own. The plugin publishes eight per-valve arrays named <prefix> +
// base name ("DE." or the instance name as prefix), turns the groups'
// position reports into the measured-value and set-point arrays, raises the
// lost alarm of valves that stop answering, and turns operator requests in
// the arrays into requests to the group that owns the valve. Parameter lines
// "MAX=", "MIN=", "DEADBAND=" and "TIMEOUT=" set the set-point limits, the
// deadband and the least poll interval. A setting that cannot work (a
// CONFIG file that cannot be read, a group Host that is not address:port, a
// value that is no number, ...) is told in "Errors"; an instance left
// without any valve group is marked as not started. One instance per plugin
// object (SingleInstanceRule): a second instance while one runs is refused in
// "Errors" and leaves the running one alone; an instance left without a group
// holds nothing. A group's controller that cannot be reached is told once in
// "Errors", and once in "Messages" when its link is made again
// (tarn::LinkOutage, one per group). See docs/valmora.md.
//
// Runs: load, unload, the arrays and every slot in the host's main thread;
// the group objects in their threads, reached only through queued
// connections. unload ends every group thread before it returns.
#include "linkoutage.h"
#include "pluginclass.h"
#include "pluginstatus.h"
#include "singleinstancerule.h"

#include "valmoraobject.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class QThread;
class Subscription;

class Valmora : public PluginClass
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Valmora.PluginClass.Valmora/1.0")
public:
    Valmora();
    ~Valmora() override;

    // Starts the instance; a plugin object serves one instance at a time, so
    // an instance still running is ended first.
    void load(int UniqueID, QString InstanceName, QString pluginName, ZentVArray Arguments) override;
    // Ends every group thread, whatever the id, and waits for each.
    void unload(int UniqueID) override;
    // Deletes the array subscriptions.
    Q_INVOKABLE void ReleasePlugin(int UniqueID);
    Q_INVOKABLE const QString RequestLocalPluginDesc();

    void Alarm(QString txt);
    void Error(QString txt);
    void Message(QString txt);

    // The group key and address of valve number; false (outputs untouched)
    // when no group holds it.
    bool valveAddress(int number, QString &host, QString &address) const;
    bool valveVersion(int number, QString &version) const;
    // How many groups hold a valve with the address "D" + value (two digits).
    int checkAdrConflict(int value) const;

signals:
    void signalSetPosition(QString host, QString address, float position);
    void signalSetEdgeCalibration(QString host, QString address, QString version);
    void signalSetSetupMode(QString host, QString address, bool b);
    void signalSetAddress(QString host, QString address, int newAdr);

public slots:
    void slotValvePosition(int index, QString adr, QString host, float p);
    void slotValveError(int index, bool async);
    void slotValveLimits(int index, QString limits);
    void slotAnswerError(QString address);
    void slotEdgeCalibrated(int index);
    void slotSetupModeFailed(int index);
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);
    // Writes each group's socket state to the debug output.
    void timeoutConn();

private:
    // Hands the waiting reports of a group to slotValveError and slotValvePosition.
    void takeReports(ValveReports &reports);
    void readConfiguration(const QString &path);
    // file: "CONFIG file "<path>"", for the texts.
    void addGroup(const QString &key, int async, int log, const ValveList &list, const QString &file);
    // A start-up setting that cannot work: one text in "Errors" naming the
    // instance ("Valmora <prefix>: ...").
    void startError(const QString &text);
    // Tells each valve whose number lies outside 1 to valveNum.
    void checkValveNumbers();
    Subscription *makeArray(const QString &base, const QVariant &initial);
    void deleteArrays();
    // Ends the group threads and forgets the groups.
    void endGroups();
    bool inRange(int number) const { return number >= 1 && number <= valveNum; }

    int id = 0;
    int valveNum = 0;
    float maxLimit = 100.0f;
    float minLimit = 0.0f;
    float deadband = 0.11f;
    int timeoutms = 3000;
    QString Prefix = QStringLiteral("DE.");
    QString OwnerFlag = QStringLiteral("[Owner]");
    QHash<QString, ValmoraObject *> groups;
    QHash<QString, QThread *> groupThreads;
    QHash<QString, ValveList> valves;
    QStringList groupOrder; // the keys in the order the groups were read
    QHash<QString, std::shared_ptr<tarn::LinkOutage>> m_outages; // each group's link, by key
    QString m_instanceName;
    Subscription *valvesMV = nullptr;
    Subscription *valvesSP = nullptr;
    Subscription *localRemote = nullptr;
    Subscription *edgeCalibration = nullptr;
    Subscription *limitsAdc = nullptr;
    Subscription *setupMode = nullptr;
    Subscription *newAddress = nullptr;
    Subscription *valvesLostAlarm = nullptr;
    QList<int> errorCounter;
    SingleInstanceRule m_rule{QStringLiteral("Valmora")};
    tarn::PluginStatus m_status;
};
