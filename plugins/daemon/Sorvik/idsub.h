#pragma once
// A client's subscriber on the simulated QNX equipment server: a subscription
// of the name that sends the client the whole content first ('G', 'O', then a
// 'D' from index 0) and then every change, whatever its tag, the client's own
// writes included. Values the client sends are written with UpdateData.
//
// Made only as Attached<IdSub>, then start()ed. Changes written in other
// threads reach it queued, in its own thread.
#include "subscription.h"

#include <QVariant>

class ServerCodex;

class IdSub : public Subscription
{
    Q_OBJECT
protected:
    IdSub(QString name, ServerCodex &codex, qint32 id, int index, int count, QObject *parent);

public:
    qint32 getID() const { return id; }
    // The 'G' and 'O' replies, then the whole content as the first 'D'.
    void start();
    // Writes the values into the publication from index with the tag.
    void UpdateData(int index, ZentVArray values, QVariant tag);

    // A reset sends the whole content.
    void UserResetEventOccured(qint16 size, QVariant src) override;

public slots:
    // Sends count values from index (count 0: all from index) as a 'D';
    // nothing when none is read. The tag is not looked at.
    void slot_EventOccured(qint16 index, qint16 count, QVariant tag);

private:
    ServerCodex &poCodex;
    const qint32 id;
    // The range the client asked for: kept, not applied.
    const int index;
    const int count;
};
