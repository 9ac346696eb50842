#pragma once
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class EditModeBridge;
class MisBridge;
class SQLBase;
class ValueBridge;

// The one object that display pages reach, registered in each page's web
// channel as "platformConnection": a front that forwards every member pages
// see to its three parts, the value bridge (publications, statistics, trend
// history, key and range stores), the MIS bridge (report rows) and the
// edit-mode bridge (element clicks while the page is edited), and passes
// their signals on. The window and its dialogs use the plain members.
class platformconnection : public QObject
{
    Q_OBJECT
public:
    platformconnection(SQLBase *db, QObject *parent = nullptr);
    ~platformconnection() override;

    ValueBridge *values() const { return m_values; }
    MisBridge *mis() const { return m_mis; }
    EditModeBridge *editing() const { return m_editing; }

    // ---- value bridge: plain members
    void Flush();
    QMap<QString, QVariant> &getMapOfKeys();
    void GetMaps();
    void SetMaps();
    void DeleteConfigMaps();
    void setTrustCheck(std::function<bool()> check);
    bool pageTrusted() const;
    int cachedCount() const;
    static QString timeText(const QDateTime &localTime);

    // ---- edit mode: plain member
    void setEditMode(bool on);

    // ---- MIS rows: plain members for the report dock
    bool isMisDbFieldEmpty() const;
    void misDbFieldInsert(QString name, int index);
    int getMisDbFieldIdx(QString name) const;
    void misReelReportsClear();
    void misReelReportAppend(QList<QVariant> row);
    void misShift1ReportAppend(QList<QVariant> row);
    void misShift2ReportAppend(QList<QVariant> row);
    void misShift3ReportAppend(QList<QVariant> row);

    // ---- what pages see: values
    Q_INVOKABLE QVariantList getValues(QString name);
    Q_INVOKABLE void setValues(QString name, QVariantList values, int index);
    Q_INVOKABLE QVariantList getStats(QString name, int index, int count);
    Q_INVOKABLE QVariantList getStatsWithZero(QString name, int index, int count);

    // trend history
    Q_INVOKABLE QVariantMap getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                           bool ignore_zero);
    Q_INVOKABLE QVariantMap getTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariantMap getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC,
                                              int Index);
    Q_INVOKABLE QVariantMap getRawTrendValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariantMap getColorMapValues(QString name, QDateTime beginTimeUTC, QDateTime endTimeUTC);
    Q_INVOKABLE QVariant getLastValueFromThisDateForward(QString name, QDateTime endTimeUTC, bool ignore_zero);
    Q_INVOKABLE QString getLastDateFromThisDateForward(QString name, QDateTime endTimeUTC);
    // Whether the trend store answers: a page says so when its trend is
    // empty because the store cannot be reached.
    Q_INVOKABLE bool isTrendStoreOpen();

    // files
    Q_INVOKABLE void loadService(QString filename);

    // key and range stores
    Q_INVOKABLE QVariant getKey(QString key, QVariant defaultValue);
    Q_INVOKABLE void setKey(QString key, QVariant defaultValue);
    Q_INVOKABLE QVariant getKeyRanges(QString key, QVariant defaultValue);
    Q_INVOKABLE void setKeyRanges(QString key, QVariant defaultValue);
    Q_INVOKABLE void setRanges(QString key, QVariant Max, QVariant Min, bool Automanual);
    Q_INVOKABLE QVariantList getRanges(QString key, QVariant defaultMax, QVariant defaultMin,
                                       bool defaultAutomanual);

    // ---- what pages see: edit mode
    Q_INVOKABLE bool editMode();
    Q_INVOKABLE void selectedHtmlElement(QString elementID);
    Q_INVOKABLE void sWidgetProperty(QVariant p);
    Q_INVOKABLE void sGraphProperty(QVariant p);
    Q_INVOKABLE void sRptItemProperty(QVariant p);
    Q_INVOKABLE void loadEditModeJavascript();
    Q_INVOKABLE void loadRptEditModeJavascript();

    // ---- what pages see: MIS reports
    Q_INVOKABLE QVariant getReelRptValue(QString rptname, QString dbField);
    Q_INVOKABLE QList<QVariant> getReelListRptValues(QString rptname, QString dbField);
    Q_INVOKABLE QVariant getReelListRptSum(QString rptname, QString dbField);
    Q_INVOKABLE QVariant getReelListRptAvg(QString rptname, QString dbField);

signals:
    // index and count reach pages as numbers.
    void SignalEventOccured(QString name, int index, int count);
    void SignalReportInterval(QString rptName, QDateTime start, QDateTime end);
    void SignalSelectedHtmlElement(QString elementID);
    void SignalSWidgetProperty(QVariantMap properties);
    void SignalSGraphProperty(QVariantMap properties);
    void SignalSRptItemProperty(QVariantMap properties);

public slots:
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);
    void slotReportSelected(QString rptName, QDateTime start, QDateTime end);

private:
    ValueBridge *m_values;
    MisBridge *m_mis;
    EditModeBridge *m_editing;
};
