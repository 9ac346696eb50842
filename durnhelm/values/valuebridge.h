#pragma once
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

// The part of the page bridge that reaches the value bus and the trend
// store: publications read and written through one cached subscription per
// name (whose changes it reports), their statistics, trend history, and the
// key and range stores of the settings file. The page object
// "platformConnection" (class platformconnection) forwards to it.
class ValueBridge : public QObject
{
    Q_OBJECT
public:
    explicit ValueBridge(SQLBase *db, QObject *parent = nullptr);
    ~ValueBridge() override;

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

    QVariantList getValues(const QString &name);
    void setValues(const QString &name, const QVariantList &values, int index);
    QVariantList getStats(const QString &name, int index, int count);
    QVariantList getStatsWithZero(const QString &name, int index, int count);

    QVariantMap getTrendValues(const QString &name, const QDateTime &beginTimeUTC, const QDateTime &endTimeUTC,
                               bool ignore_zero);
    QVariantMap getRawTrendValues(const QString &name, const QDateTime &beginTimeUTC, const QDateTime &endTimeUTC,
                                  int Index);
    QVariantMap getColorMapValues(const QString &name, const QDateTime &beginTimeUTC, const QDateTime &endTimeUTC);
    QVariant getLastValueFromThisDateForward(const QString &name, const QDateTime &endTimeUTC, bool ignore_zero);
    QString getLastDateFromThisDateForward(const QString &name, const QDateTime &endTimeUTC);
    // Whether the trend store answers now (after one reopen attempt when its
    // connection was lost and its budget allows), so that a page can tell an
    // unreachable store from one without rows.
    bool isTrendStoreOpen();

    void loadService(const QString &filename);

    QVariant getKey(const QString &key, const QVariant &defaultValue);
    void setKey(const QString &key, const QVariant &value);
    QVariant getKeyRanges(const QString &key, const QVariant &defaultValue);
    void setKeyRanges(const QString &key, const QVariant &value);

    // The time text handed to pages.
    static QString timeText(const QDateTime &localTime);

signals:
    // A cached name changed; index and count reach pages as numbers.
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
