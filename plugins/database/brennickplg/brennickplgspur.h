#pragma once
// The recorder of one trend recorder instance: one trend store, and one
// SqlSubscriber per recorded name. The names recorded live in the store's
// directory, so opening the store takes up every name recorded before.
// Besides recording it offers the operations of the recorder window (stop
// recording a name, list, newest row, properties, CSV export, wipe, skeleton
// backup and restore); see docs/brennickplg.md.
//
// Runs: in the host's main thread (every slot). Its subscribers store rows
// in the thread of whoever writes a recorded name.
//
// The store may be retired by another instance: a MySQL or SQLite store
// made later in the process deletes the store registered before it. The
// recorder then never touches its store again; its slots give empty answers
// and "Errors" is told once. Texts thrown by the store are caught in every
// slot and written to "Errors" after "BrennickPlg: ", through the plugin's
// status.
#include "pluginstatus.h"
#include "sqlbase.h"
#include "zentvarray.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcBrennickPlg)

class QTimer;
class SqlSubscriber;

class BrennickPlgSpur : public QObject
{
    Q_OBJECT
public:
    // Makes the store of the type (postgres, sqlite, anything else MySQL),
    // not yet opened. With deleteOld a delete-old timer is made, started
    // when the store is opened. The status texts go through status, the
    // plugin's, which must outlive the recorder (safe from any thread).
    // instance names the instance in status texts.
    BrennickPlgSpur(SQLBase::dbtype type, const tarn::PluginStatus &status, bool deleteOld, QObject *parent = nullptr,
                    const QString &instance = QString());
    ~BrennickPlgSpur() override;

    // The back end a TYPE text selects: containing "MYSQL" (any case) MySQL,
    // else containing "SQLITE" SQLite, else PostgreSQL.
    static SQLBase::dbtype backendFor(const QString &typeText);
    // "3306" for MySQL, else "5432".
    static QString defaultPort(SQLBase::dbtype type);

    static constexpr int deleteOldIntervalMs = 27 * 60 * 1000;

    // The clock of the delete-old pass (local time); the system clock unless
    // a test sets another.
    void setClock(std::function<QDateTime()> clock);
    QDateTime now() const;

    // The store, or null once it was retired or destroyed.
    SQLBase *store();
    bool hasLostStore() const { return m_lost.load(); }
    QTimer *deleteTimer() const { return timer; }
    QStringList recordedNames() const;
    SqlSubscriber *subscriber(const QString &name) const { return sqlsubs.value(name, nullptr); }

signals:
    void SigSqlAdded(QString name, QString Table);
    void SigSqlRemoved(QString name);
    void SigRequestLastData(QString name, QString table, QDateTime timeOf, QVariantList data);
    void SigProperties(QString name, ZentVArray properies);

public slots:
    void SlotOpenDatabase(QString DatabaseIP, QString DatabasePort, QString DatabaseName, QString DatabaseUser,
                          QString DatabasePasswd);
    void SlotAddSqlSub(QString name);
    void SlotTimeout();

    void SlotScratchSqlSub(QString name);
    void SlotlRequestAllTarcking();
    void SlotRequestLastData(QString name);
    void SlotRequestDataToCSV(QString name);
    void SlotScratchDB();
    void SlotRequestProperties(QString name);
    void SlotChangeProperties(QString name, ZentVArray properies);
    void SlotSaveSkelton(QString file);
    void SlotLoadSkelton(QString file);

private slots:
    void SlotNewClass(QString className, bool valid);

private:
    // Runs work; a text the store throws goes to "Errors".
    void guarded(const std::function<void()> &work);
    void reportFailure(const QString &text);
    void noteLost();
    // Starts recording a name that has a data table.
    void record(const QString &name, const QString &table);
    // Writes the newest row back into the publication of a name marked "tressel".
    void restore(const QString &name);
    void addName(const QString &name);

    QPointer<SQLBase> db;
    QHash<QString, SqlSubscriber *> sqlsubs;
    QTimer *timer = nullptr;
    const tarn::PluginStatus *m_status;

    QString m_instance;
    bool m_registered = false;       // the store was the one registered as "SQLBase"
    std::atomic<bool> m_lost{false}; // the store was retired
    std::atomic<bool> m_lostReported{false};
    std::function<QDateTime()> m_clock;
};
