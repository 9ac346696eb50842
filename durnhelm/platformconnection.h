#pragma once
#include "misbridge.h"
#include "zentvarray.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class SQLBase;
class Subscription;

// The bridge between display pages and the value bus: registered in each
// page's web channel as "platformConnection". Pages read and write
// publications through it, hear of their changes, compute statistics, read
// trend history and keep small persistent key and range stores. The members
// of edit mode and of the MIS report pages come from its base classes.
class platformconnection : public MisBridge
{
    Q_OBJECT
public:
    platformconnection(SQLBase *db, QObject *parent = nullptr);
    ~platformconnection() override;

    // Deletes every cached subscription and empties the cache.
    void Flush();
    QMap<QString, QVariant> &getMapOfKeys() { return browserKeys; }
    void GetMaps();
    void SetMaps();
    void DeleteConfigMaps();

    // Tells whether the page now shown is trusted; the writing and launching
    // members refuse while it is not. Without a check every caller is trusted.
    void setTrustCheck(std::function<bool()> check) { m_trustCheck = std::move(check); }
    bool pageTrusted() const;
    int cachedCount() const { return cachedSubscribers.size(); }

    // Values.
    Q_INVOKABLE QVariantList getValues(QString name);
    Q_INVOKABLE void setValues(QString name, QVariantList values, int index);
    Q_INVOKABLE QVariantList getStats(QString name, int index, int count);
    Q_INVOKABLE QVariantList getStatsWithZero(QString name, int index, int count);

    // Trend history.
    Q_INVOKABLE QVariantMap getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                           bool ignore_zero);
    Q_INVOKABLE QVariantMap getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariantMap getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                              int Index);
    Q_INVOKABLE QVariantMap getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariantMap getColorMapValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariant getLastValueFromThisDateForward(QString name, QDateTime endTimeUTC, bool ignore_zero);
    Q_INVOKABLE QString getLastDateFromThisDateForward(QString name, QDateTime endTimeUTC);

    // Files.
    Q_INVOKABLE void loadService(QString filename);

    // Key and range stores.
    Q_INVOKABLE QVariant getKey(QString key, QVariant defaultValue);
    Q_INVOKABLE void setKey(QString key, QVariant defaultValue);
    Q_INVOKABLE QVariant getKeyRanges(QString key, QVariant defaultValue);
    Q_INVOKABLE void setKeyRanges(QString key, QVariant defaultValue);
    Q_INVOKABLE void setRanges(QString key, QVariant Max, QVariant Min, bool Automanual);
    Q_INVOKABLE QVariantList getRanges(QString key, QVariant defaultMax, QVariant defaultMin,
                                       bool defaultAutomanual);

    // The time text handed to pages.
    static QString timeText(const QDateTime &localTime);

signals:
    // index and count reach pages as numbers.
    void SignalEventOccured(QString name, int index, int count);

public slots:
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);

private:
    Subscription *cached(const QString &name);
    bool refuseUntrusted(const char *member, const QString &name);
    QString tableOf(const QString &name);
    static QVariant rowMean(const QVariantList &values, bool ignoreZero);

    QHash<QString, Subscription *> cachedSubscribers;
    SQLBase *db;
    QMap<QString, QVariant> browserKeys;
    QMap<QString, QVariant> browserRanges;
    QMap<QString, QVariant> htmlConfigs;
    std::function<bool()> m_trustCheck;
};
