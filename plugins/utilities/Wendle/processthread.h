#pragma once
// The channel row of one pulse-output instance: channels base.0 to
// base.(count-1), each a SmartSub child of the row. A plain object in the
// host's thread.
#include <QList>
#include <QObject>
#include <QString>

class SmartSub;

class ProcessThread : public QObject
{
    Q_OBJECT
public:
    ProcessThread(int count, const QString &base, QObject *parent);
    ~ProcessThread() override;

    const QList<SmartSub *> &channels() const { return Subs; }

private:
    QList<SmartSub *> Subs; // in channel order, owned
};
