#pragma once
// The reel-report service of the Orlend plugin: samples the publications of a
// dataset file once a second (one MisSubscription per column), counts the
// reel's running time, the time lost to sheet breaks, its length and its
// production, and writes one row per reel into the PostgreSQL table
// "_mis_reelreports" at each turn-up. A stop in the middle of a reel writes
// the row as continuable; a start less than 60 minutes after that row's end
// time goes on with the same reel in the same row. See docs/orlend.md.
//
// Runs: entirely in the thread that made it (the host's event-loop thread):
// the timer tick, the slots (turn-up and break notifications arrive queued)
// and the stop. The database connection "orlend_dbconn" belongs to it.
#include "drwlock.h"
#include "missubscription.h"

#include <QDateTime>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>

class QTimer;
class Subscription;

namespace mis_service {

class MisService : public QObject
{
    Q_OBJECT
public:
    // The present time; the computer's clock unless a test sets one.
    using Clock = std::function<QDateTime()>;

    static const char *const ConnectionName; // "orlend_dbconn"
    static const char *const TableName;      // "_mis_reelreports"

    MisService(QString databaseIP, QString databasePort, QString databaseName, QString databaseUser,
               QString databasePasswd, QString cfgFile, QObject *parent = nullptr, Clock clock = Clock());
    // Stops the service (stopService) when that has not run yet.
    ~MisService() override;

    // Opens the database, reads the dataset file, checks the table, looks for
    // a reel to continue and starts the one-second timer; a failure emits
    // SignalError with its text and leaves the service idle.
    void setupService();
    // Stops the timer and writes the current reel as continuable (whatever
    // the result), closes the connection and drops the statistics. Runs once.
    void stopService();

    bool openDatabase();
    void closeDatabase();
    bool readCfgXml();
    bool checkDataTable();
    bool createDataTable();
    bool isLastReelContinue();
    bool reelReport(bool reelChanged);
    bool reelReportLastReel(bool reelChanged);
    void cleanReelData();
    // Runs statement with values bound in order, under classLock; rowsAffected
    // (when given) receives the number of rows changed.
    bool dbQueryExec(const QString &statement, const QVariantList &values = QVariantList(),
                     int *rowsAffected = nullptr);

    // For tests and the documentation of a reel's state.
    bool isRecording() const;
    bool continuesReel() const { return reelContinue; }
    quint32 reelTotalTime() const { return totalTime; }
    quint32 reelLostTime() const { return totalLostTime; }
    float reelLength() const { return length; }
    float reelProduction() const { return production; }
    QDateTime reelStartTime() const { return startTime; }
    const QMap<QString, MisSubscription *> &statistics() const { return misSubscribers; }

    // Whether text, lower-cased, may name a column of the statistics: a
    // plain identifier of at most 63 characters and none of the fixed columns.
    static bool isColumnName(const QString &lowerName);

signals:
    void SignalError(QString err);

public slots:
    void slotSheetBrk(qint16 index, qint16 count, QVariant src);
    void slotReelTurnUp(qint16 index, qint16 count, QVariant src);
    void slotTimeOut();

private:
    QDateTime now() const;
    QVariantList reelValues(bool reelChanged, const QDateTime &endTime) const;
    QString quoted(const QString &column) const;
    static QString columnType(Field kind);

    QString databaseIP;
    QString databasePort;
    QString databaseName;
    QString databaseUser;
    QString databasePasswd;
    QString cfgFile;
    QMutex classLock;
    DRWLock<bool> sheetBrk;
    DRWLock<bool> lastReelTurn;
    quint32 totalTime = 0;
    quint32 totalLostTime = 0;
    float length = 0.0f;
    float production = 0.0f;
    QDateTime startTime;
    bool reelContinue = false;
    QMap<QString, MisSubscription *> misSubscribers;
    Subscription *reelTurnUpSubscriber = nullptr;
    QTimer *timer = nullptr;

    Clock clock;
    bool stopped = false;
};

} // namespace mis_service
