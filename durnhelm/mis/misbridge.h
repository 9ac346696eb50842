#pragma once
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

// The members of the page bridge that serve the MIS report pages, one of the
// three parts of the page object "platformConnection", which forwards to
// them.
//
// The MIS report dock fills the rows of the day it lists; report pages read
// them by report name (as announced by SignalReportInterval) and column name.
class MisBridge : public QObject
{
    Q_OBJECT
public:
    explicit MisBridge(QObject *parent = nullptr);
    ~MisBridge() override;

    // Column map: column name to its position in a row. Filled once from the
    // table's newest row.
    bool isMisDbFieldEmpty() const;
    void misDbFieldInsert(QString name, int index);
    // The column's position; -1 when the name is not mapped.
    int getMisDbFieldIdx(QString name) const;

    // Empties the four row lists; the column map stays.
    void misReelReportsClear();
    void misReelReportAppend(QList<QVariant> row);
    void misShift1ReportAppend(QList<QVariant> row);
    void misShift2ReportAppend(QList<QVariant> row);
    void misShift3ReportAppend(QList<QVariant> row);

    // One value of the reel "Reel #n" (n from 1, reel 1 the oldest of the day).
    Q_INVOKABLE QVariant getReelRptValue(QString rptname, QString dbField);
    // The column over the reels that the report name selects.
    Q_INVOKABLE QList<QVariant> getReelListRptValues(QString rptname, QString dbField);
    // The float sum of the selected reels' values that convert to a number.
    Q_INVOKABLE QVariant getReelListRptSum(QString rptname, QString dbField);
    // The float average of those values; invalid when there is none.
    Q_INVOKABLE QVariant getReelListRptAvg(QString rptname, QString dbField);

    // Whether the browser edits its page, as the window tells; the dock
    // does not close while it does.
    void setEditMode(bool on) { m_editMode = on; }
    Q_INVOKABLE bool editMode() const { return m_editMode; }

signals:
    void SignalReportInterval(QString rptName, QDateTime start, QDateTime end);

public slots:
    // The dock's choice, passed on to the pages unchanged.
    void slotReportSelected(QString rptName, QDateTime start, QDateTime end);

protected:
    QMap<QString, int> misDbFieldMap;
    QList<QList<QVariant> > misReelReports;
    QList<QList<QVariant> > misReelReports_Shift1;
    QList<QList<QVariant> > misReelReports_Shift2;
    QList<QList<QVariant> > misReelReports_Shift3;

private:
    bool m_editMode = false;
    // The rows that a list report name selects; null for none.
    const QList<QList<QVariant> > *selectedReels(const QString &rptname) const;
    // Sum and count of the selected values that convert to a number.
    void sumOf(const QString &rptname, int column, float *sum, int *count) const;
};
