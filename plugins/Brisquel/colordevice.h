#pragma once
// The colour spectrophotometer as the value bus sees it. For each of its 30
// items the device publishes, under its prefix P (no separator):
//   P<item>.setpoint  settings and actions: a change sends the set command
//                     (an action: true sends it and is written back to false)
//   P<item>.query     bool: true sends the item's query, written back to false
//   P<item>.feedback  the instrument's last answer to the query
// and P"CommandState" ("null", "Sent" after a handled change, "ReplyOK" after
// a stored reply) and P"QueryAllParameters" (true asks for all 18 settings).
// At construction all 77 publications get their defaults and the 18 setting
// queries go out. Every change of a setpoint or flag is handled, whoever wrote
// it; every write of the device carries "local". See docs/brisquel.md.
//
// Thread: the host's main thread; changes written in other threads reach it
// queued.
#include "colorstream.h"

#include <QHash>
#include <QPair>
#include <QVariant>

class Subscription;

class ColorDevice : public ColorStream
{
    Q_OBJECT
public:
    ColorDevice(QString prfx, int local_port, QString remote_ip, int remote_port, QObject *parent = nullptr);
    ~ColorDevice() override;

    void ReceiveData(int cmdID, const QString &cmdContent) override;

    QString getPrefix() const { return prefix; }

public slots:
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);

private:
    void InitTags();
    void ClearTags();
    void AddSettingSingleTag(int cmdID, int retID, QString name, QVariant defaultVal);
    void AddSettingArrayTag(int cmdID, int retID, QString name, int size, QVariant defaultVal);
    void AddNoFeedTag(int cmdID, QString name, QVariant defaultVal);
    void AddQuerySingleTag(int cmdID, int retID, QString name, QVariant defaultVal);
    void AddQueryArrayTag(int cmdID, int retID, QString name, int size, QVariant defaultVal);

    // The item's publications: its start values (one, or the whole array)
    // are written before it is connected, so they send nothing.
    Subscription *addSetpoint(int cmdID, const QString &name, const ZentVArray &values);
    Subscription *addFlag(int cmdID, const QString &name);
    void addFeedback(int retID, const QString &name, const ZentVArray &values);
    // Sends the set command of id for the changed value (or content).
    void dispatch(int id, Subscription *sub);

    void UpdateCommaArray(Subscription *sub, QString str);
    void UpdateFloatArray(Subscription *sub, const QString &str);
    void UpdateIntArray(Subscription *sub, const QString &str);

    QString prefix;
    QHash<QString, QPair<int, Subscription *>> parameters; // setpoints and flags by name, owned
    QHash<int, Subscription *> feedbacks;                   // by query id, owned
    Subscription *subCmdState = nullptr;
    Subscription *subQueryAllParameters = nullptr;
};
