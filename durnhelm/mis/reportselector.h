#pragma once
#include <QDateTime>
#include <QDockWidget>
#include <QMap>
#include <QModelIndex>
#include <QMutex>
#include <QString>
#include <QTime>

class MisBridge;
class QStandardItemModel;
class Ui_reportselector;

// The MIS report dock: a date, and the list of the reels, the shifts or the
// day of that date, read from the reel-report table over a connection of its
// own. A click on an item announces the item's interval to the report page
// through the bridge, which also holds the rows of the listed day.
class reportselector : public QDockWidget
{
    Q_OBJECT
    Q_PROPERTY(reportType ReportType READ ReportType WRITE setReportType)
public:
    enum reportType { reelReport = 1, dayReport = 2, shiftReport = 3 };
    Q_ENUM(reportType)

    struct ReportInterval
    {
        QDateTime startTime;
        QDateTime endTime;
    };

    reportselector(MisBridge *connection, QWidget *parent = nullptr);
    // Removes the connection "misreport_dbconn".
    ~reportselector() override;

    void setReportType(reportType type);
    reportType ReportType() const { return rptType; }
    void setReportTitle(QString title);

    // The item texts in list order.
    QStringList itemTexts() const;
    ReportInterval interval(const QString &text) const { return reportMap.value(text); }

signals:
    void signalGotoHomePage();
    void signalReportTypeChanged(reportType type);
    void signalReportSelected(QString rptName, QDateTime start, QDateTime end);

public slots:
    void slotDateChanged(QDate date);
    void slotReportTypeChanged(reportType type);
    void slotReportSelected(QModelIndex index);

private slots:
    void on_exitMIS_clicked();

private:
    void readSettings();
    void loadList(QDate date, reportType type);
    void addItem(const QString &text, const QDateTime &start, const QDateTime &end);

    QMap<QString, ReportInterval> reportMap;
    QStandardItemModel *reportListModel;
    Ui_reportselector *ui;
    reportType rptType = reportType(0);
    MisBridge *connectionClass;
    QTime dayStrTime;
    QTime shift1StrTime;
    bool twoShiftPerDay = false;
    QString databaseIP;
    QString databasePort;
    QString databaseUser;
    QString databasePasswd;
    QString misDbName;
    QMutex classLock;
};
