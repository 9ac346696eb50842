#pragma once
// Logs of what happens to publications, for device tests.
//
//   ChangeLog speed("Line1Speed");          // attach before the plugin starts
//   QVERIFY(speed.waitForCount(1, 2000));   // the first publication of a read
//   Change c = speed.last();                // c.index, c.count, c.tag, c.values, c.ms
//   speed.subscription().Update(QVariant(5), 0, QVariant("browser"));  // write like a page
//
//   StatusLog status;                       // texts written into "Alarms", "Errors", "Messages"
//   QVERIFY(status.waitFor(tarn::StatusKind::Error, "refused"));
//
// Every change is taken down in the writer's thread the moment it is
// notified, with the values it wrote (copied then, so later writes do not
// change what the log shows) and the milliseconds since the log was made.
#include "statusreport.h"
#include "subscription.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

namespace tarntest {

struct Change
{
    bool reset = false;   // a ResetArray of the whole content
    int index = 0;        // first index written (0 for a reset)
    int count = 0;        // number of values written (the new size for a reset)
    QString tag;          // the source tag, "SELF", "browser", "init", ...
    QVariantList values;  // the values written, as notified
    qint64 ms = 0;        // milliseconds from the log's making to the change
};

class ChangeRecorderSub;

// Every change of one publication while the log lives.
class ChangeLog
{
public:
    explicit ChangeLog(const QString &name);
    // On the clock of another log, so that the times of both compare.
    ChangeLog(const QString &name, const ChangeLog &clockOf);
    ~ChangeLog();
    ChangeLog(const ChangeLog &) = delete;
    ChangeLog &operator=(const ChangeLog &) = delete;

    QVector<Change> changes() const;
    int count() const;
    // Changes that carried this tag (compared exactly).
    int count(const QString &tag) const;
    // The newest change; a default Change when there is none.
    Change last() const;
    // Forgets the changes so far (the clock keeps running).
    void clear();
    // Spins the event loop until count() reaches n.
    bool waitForCount(int n, int timeoutMs = 5000) const;
    // Spins the event loop until a logged change satisfies the test.
    bool waitFor(const std::function<bool(const Change &)> &test, int timeoutMs = 5000) const;
    // Milliseconds since the log was made (the clock of Change::ms).
    qint64 elapsedMs() const;

    // The log's own subscription on the name: read or write through it.
    Subscription &subscription();
    // The publication's whole content now.
    QVariantList values();

private:
    std::unique_ptr<ChangeRecorderSub> m_recorder;
};

// The texts written into the status publications while the log lives.
class StatusLog
{
public:
    StatusLog();
    ~StatusLog();

    QStringList texts(tarn::StatusKind kind) const;
    QStringList alarms() const { return texts(tarn::StatusKind::Alarm); }
    QStringList errors() const { return texts(tarn::StatusKind::Error); }
    QStringList messages() const { return texts(tarn::StatusKind::Message); }
    // Texts of that kind that contain part.
    int count(tarn::StatusKind kind, const QString &part) const;
    // Spins the event loop until a text of that kind contains part.
    bool waitFor(tarn::StatusKind kind, const QString &part, int timeoutMs = 5000) const;
    void clear();

private:
    ChangeLog m_alarms{QStringLiteral("Alarms")};
    ChangeLog m_errors{QStringLiteral("Errors")};
    ChangeLog m_messages{QStringLiteral("Messages")};
    const ChangeLog &log(tarn::StatusKind kind) const;
};

// What tarn::LinkOutage tells of one link in a StatusLog: the lost text in
// "Errors" and the back text in "Messages" of one plugin, instance and
// device, each once per outage however often the link is tried.
//
//   OutageWatch outage(status, "Kerrith", "PLC1.", "the S7 PLC at 127.0.0.20 (rack 0, slot 2)");
//   peer.stop();
//   QVERIFY2(outage.waitForLost(5000), qPrintable(outage.describe()));
//   ... several retries; the peer started again ...
//   QVERIFY2(outage.waitForBack(10000), qPrintable(outage.describe()));
//   QVERIFY2(outage.toldOnceEachWay(), qPrintable(outage.describe()));
class OutageWatch
{
public:
    OutageWatch(const StatusLog &log, const QString &plugin, const QString &instance, const QString &device);

    // <Plugin> instance "<name>": <device> does not answer (
    QString lostStart() const;
    // <Plugin> instance "<name>": <device> answers again
    QString backText() const;
    int lostCount() const;
    int backCount() const;
    bool waitForLost(int timeoutMs) const;
    bool waitForBack(int timeoutMs) const;
    // n lost texts and n back texts (by default one outage), nothing else
    // in "Errors" or "Messages" that names the device.
    bool toldOnceEachWay(int outages = 1) const;
    // The texts in "Errors" and "Messages", for a failure message.
    QString describe() const;

private:
    const StatusLog *m_log;
    QString m_head; // <Plugin> instance "<name>": <device>
};

} // namespace tarntest
