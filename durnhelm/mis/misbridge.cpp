/*
 * Answers a report page's questions about reels from rows held in memory, one list for the day and
 * one for each of three shifts. The column map and the lists have to be filled before a lookup can
 * find anything. A lookup turns the column name into a position, picks a row or a list from the
 * report name, and then reads that position. The sum and the average share one pass over the
 * chosen list.
 */
#include "misbridge.h"

MisBridge::MisBridge(QObject *parent)
    : QObject(parent)
{
}

MisBridge::~MisBridge() = default;

bool MisBridge::isMisDbFieldEmpty() const
{
    return misDbFieldMap.isEmpty();
}

void MisBridge::misDbFieldInsert(QString name, int index)
{
    misDbFieldMap.insert(name, index);
}

int MisBridge::getMisDbFieldIdx(QString name) const
{
    // Position 0 is a real column, so the map's own default of 0 could not mark an unknown name.
    return misDbFieldMap.value(name, -1);
}

void MisBridge::misReelReportsClear()
{
    misReelReports.clear();
    misReelReports_Shift1.clear();
    misReelReports_Shift2.clear();
    misReelReports_Shift3.clear();
}

void MisBridge::misReelReportAppend(QList<QVariant> row)
{
    misReelReports.append(row);
}

void MisBridge::misShift1ReportAppend(QList<QVariant> row)
{
    misReelReports_Shift1.append(row);
}

void MisBridge::misShift2ReportAppend(QList<QVariant> row)
{
    misReelReports_Shift2.append(row);
}

void MisBridge::misShift3ReportAppend(QList<QVariant> row)
{
    misReelReports_Shift3.append(row);
}

void MisBridge::slotReportSelected(QString rptName, QDateTime start, QDateTime end)
{
    emit SignalReportInterval(rptName, start, end);
}

QVariant MisBridge::getReelRptValue(QString rptname, QString dbField)
{
    const int column = getMisDbFieldIdx(dbField);
    if (column < 0)
        return QVariant();
    bool ok = false;
    // The name is a copy, so cutting it leaves the caller's string alone: "Reel #3" becomes "3"
    // and reads row index 2.
    const int n = rptname.remove(QStringLiteral("Reel #")).toInt(&ok, 10);
    if (!ok || n < 1 || n > misReelReports.size())
        return QVariant();
    const QList<QVariant> &row = misReelReports.at(n - 1);
    return column < row.size() ? row.at(column) : QVariant();
}

const QList<QList<QVariant> > *MisBridge::selectedReels(const QString &rptname) const
{
    if (!rptname.contains(QLatin1String("Shift")))
        return &misReelReports;
    // A name with "Shift" but none of the three numbers selects nothing, not the whole day.
    if (rptname.contains(QLatin1String("#1")))
        return &misReelReports_Shift1;
    if (rptname.contains(QLatin1String("#2")))
        return &misReelReports_Shift2;
    if (rptname.contains(QLatin1String("#3")))
        return &misReelReports_Shift3;
    return nullptr;
}

QList<QVariant> MisBridge::getReelListRptValues(QString rptname, QString dbField)
{
    QList<QVariant> values;
    const int column = getMisDbFieldIdx(dbField);
    const QList<QList<QVariant> > *reels = selectedReels(rptname);
    if (column < 0 || !reels)
        return values;
    // A short row yields 0 rather than being left out, so entry i still belongs to reel i.
    for (const QList<QVariant> &row : *reels)
        values.append(column < row.size() ? row.at(column) : QVariant(0));
    return values;
}

// Needs a column of at least 0, which both callers check first. The results are zeroed before the
// early return, so a name that selects no list gives sum 0 and count 0.
void MisBridge::sumOf(const QString &rptname, int column, float *sum, int *count) const
{
    *sum = 0;
    *count = 0;
    const QList<QList<QVariant> > *reels = selectedReels(rptname);
    if (!reels)
        return;
    for (const QList<QVariant> &row : *reels) {
        // A missing value (short row, SQL NULL) is skipped.
        if (column >= row.size() || row.at(column).isNull())
            continue;
        bool ok = false;
        const float value = row.at(column).toFloat(&ok);
        if (ok) {
            *sum += value;
            ++*count;
        }
    }
}

QVariant MisBridge::getReelListRptSum(QString rptname, QString dbField)
{
    const int column = getMisDbFieldIdx(dbField);
    if (column < 0)
        return QVariant();
    float sum = 0;
    int count = 0;
    sumOf(rptname, column, &sum, &count);
    return QVariant(sum);
}

QVariant MisBridge::getReelListRptAvg(QString rptname, QString dbField)
{
    const int column = getMisDbFieldIdx(dbField);
    if (column < 0)
        return QVariant();
    float sum = 0;
    int count = 0;
    sumOf(rptname, column, &sum, &count);
    // Only counted values divide the sum: 10, NULL and 20 give 30 / 2 = 15. With none, the sum
    // function still returns 0.
    if (count == 0)
        return QVariant();
    return QVariant(sum / count);
}
