/*
 * Fills a dock with the report items of a chosen date and passes the chosen item on as a name with
 * a time interval. The constructor reads the settings, opens the database, has the bridge's column
 * map built and only then connects the signals. From there a change of date or type ends in
 * loadList, which queries the day's reels, hands the rows to the bridge and builds the items. The
 * list model shows the item texts, and reportMap holds the interval under the same text, so both
 * are filled and cleared together.
 */
#include "reportselector.h"

#include "definitions.h"
#include "misbridge.h"
#include "misreportdatabase.h"
#include "misshiftplan.h"
#include "ui_reportselector.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {
// Host used when the settings name none.
const char *const DefaultDatabaseHost = "192.168.1.10";
}

reportselector::reportselector(MisBridge *connection, QWidget *parent)
    : QDockWidget(parent)
    , reportListModel(new QStandardItemModel(this))
    , ui(new Ui_reportselector)
    , connectionClass(connection)
{
    // Also connects on_exitMIS_clicked by its name, so the exit button works even when the
    // constructor returns early below.
    ui->setupUi(this);
    setMinimumWidth(170);
    setMaximumWidth(171);
    setFeatures(QDockWidget::NoDockWidgetFeatures);
    readSettings();

    ui->dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    ui->dateEdit->setCalendarPopup(true);
    ui->dateEdit->setMaximumDate(QDate::currentDate());
    // Set before dateChanged is connected, so this does not start a load while the database is
    // still closed.
    ui->dateEdit->setDate(QDate::currentDate());
    ui->listView->setModel(reportListModel);
    ui->listView->setEditTriggers(QAbstractItemView::NoEditTriggers);

    if (!MisReportDatabase::open(databaseIP, databasePort, databaseUser, databasePasswd, misDbName)) {
        ui->label_Error->setText(QStringLiteral("Open DB Failed!"));
        // Leaves the signals unconnected: later changes of date or type are still stored but load
        // nothing, and the list stays empty.
        return;
    }
    {
        // The inner block frees the lock before loadList takes it again; QMutex is not recursive
        // by default, so holding it on would deadlock.
        QMutexLocker lock(&classLock);
        MisReportDatabase::buildColumnMap(connectionClass);
    }
    connect(ui->dateEdit, &QDateEdit::dateChanged, this, &reportselector::slotDateChanged);
    connect(this, &reportselector::signalReportTypeChanged, this, &reportselector::slotReportTypeChanged);
    connect(ui->listView, &QListView::clicked, this, &reportselector::slotReportSelected);
    connect(this, &reportselector::signalReportSelected, connectionClass, &MisBridge::slotReportSelected);
    // No type is set yet at this point, so this load gives the bridge its rows but adds no items.
    loadList(ui->dateEdit->date(), rptType);
}

reportselector::~reportselector()
{
    // Frees only the object with the widget pointers; the widgets themselves are children of the
    // dock and go with it.
    delete ui;
    MisReportDatabase::remove();
}

void reportselector::readSettings()
{
    QSettings settings(Definitions::GetApplicationPath(Definitions::GetApplicationName()), QSettings::IniFormat);
    const QTime six = QTime::fromString(QStringLiteral("6:0"), QStringLiteral("h:m"));
    dayStrTime = settings.value(QStringLiteral("misDayStart"), six).toTime();
    shift1StrTime = settings.value(QStringLiteral("misShift1Start"), six).toTime();
    twoShiftPerDay = settings.value(QStringLiteral("mistwoShiftPerDay"), false).toBool();
    databaseIP = settings.value(QStringLiteral("databaseIP"), QLatin1String(DefaultDatabaseHost)).toString();
    databasePort = settings.value(QStringLiteral("databasePort"), QStringLiteral("5432")).toString();
    databaseUser = settings.value(QStringLiteral("databaseUser"), QStringLiteral("talvorin")).toString();
    // No built-in password: the deployment puts it into the settings file.
    databasePasswd = settings.value(QStringLiteral("databasePasswd"), QString()).toString();
    misDbName = settings.value(QStringLiteral("misDbName"), QStringLiteral("mis")).toString();
}

void reportselector::setReportType(reportType type)
{
    // Stored before the signal, because a later change of date loads the list with this value.
    rptType = type;
    emit signalReportTypeChanged(type);
}

void reportselector::setReportTitle(QString title)
{
    ui->label->setText(title);
}

QStringList reportselector::itemTexts() const
{
    QStringList texts;
    for (int row = 0; row < reportListModel->rowCount(); ++row)
        texts.append(reportListModel->item(row)->text());
    return texts;
}

void reportselector::slotDateChanged(QDate date)
{
    qDebug() << date.toString(QStringLiteral("yyyy/MM/dd"));
    loadList(date, rptType);
}

void reportselector::slotReportTypeChanged(reportType type)
{
    loadList(ui->dateEdit->date(), type);
}

void reportselector::slotReportSelected(QModelIndex index)
{
    const QString text = index.data(Qt::DisplayRole).toString();
    // A text that is not in the map gives an interval of two invalid times.
    const ReportInterval range = reportMap.value(text);
    emit signalReportSelected(text, range.startTime, range.endTime);
}

void reportselector::on_exitMIS_clicked()
{
    if (connectionClass->editMode()) {
        ui->label_Error->setText(QStringLiteral("Please exit edit mode before closing MIS"));
        return;
    }
    // Reached only outside edit mode, so a refused exit neither closes the dock nor announces the
    // home page.
    close();
    emit signalGotoHomePage();
}

void reportselector::addItem(const QString &text, const QDateTime &start, const QDateTime &end)
{
    reportMap.insert(text, ReportInterval{start, end});
    reportListModel->appendRow(new QStandardItem(text));
}

void reportselector::loadList(QDate date, reportType type)
{
    // Everything is emptied before the query, so a failed query cannot leave items or rows of the
    // previous date behind.
    reportMap.clear();
    reportListModel->clear();
    connectionClass->misReelReportsClear();

    const MisShiftPlan plan(date, dayStrTime, shift1StrTime, twoShiftPerDay);
    QList<QList<QVariant> > rows;
    bool found;
    {
        QMutexLocker lock(&classLock);
        found = MisReportDatabase::reelsEndedBetween(plan.dayBeginTime(), plan.dayEndTime(), &rows);
    }
    // A failed query ends here without even a day item, whereas a day without reels goes on with
    // no rows and still gets one.
    if (!found) {
        qDebug() << "No report data been found";
        return;
    }

    // For a column missing from the map the index is -1; value() then returns an empty variant,
    // the time is invalid and shiftOf answers 0.
    const int startColumn = connectionClass->getMisDbFieldIdx(QStringLiteral("starttime"));
    const int endColumn = connectionClass->getMisDbFieldIdx(QStringLiteral("endtime"));
    bool shiftListed[4] = {false, false, false, false};
    int n = 0;
    for (const QList<QVariant> &row : qAsConst(rows)) {
        // Counts from 1 in the order in which the rows go to the bridge, so that "Reel #2" names
        // the second row there as well.
        ++n;
        const QDateTime reelStartT = row.value(startColumn).toDateTime();
        const QDateTime reelEndT = row.value(endColumn).toDateTime();
        // Done for every type, so single reel values can be read while shifts or the day are
        // listed.
        connectionClass->misReelReportAppend(row);
        switch (type) {
        case reelReport:
            addItem(QStringLiteral("Reel #%1").arg(n), reelStartT, reelEndT);
            break;
        case shiftReport: {
            const int shift = plan.shiftOf(reelEndT);
            if (shift == 1)
                connectionClass->misShift1ReportAppend(row);
            else if (shift == 2)
                connectionClass->misShift2ReportAppend(row);
            else if (shift == 3)
                connectionClass->misShift3ReportAppend(row);
            // Adds a shift at its first reel, with the planned bounds rather than those of the
            // reels. A shift without reels gets no item, and a reel outside the shifts stays in
            // the bridge's reel rows only.
            if (shift > 0 && !shiftListed[shift]) {
                shiftListed[shift] = true;
                addItem(QStringLiteral("Shift #%1").arg(shift), plan.shiftBegin(shift), plan.shiftEnd(shift));
            }
            break;
        }
        default:
            break;
        }
    }
    if (type == dayReport)
        addItem(date.toString(QStringLiteral("yyyy/MM/dd")), plan.dayBeginTime(), plan.dayEndTime());
}
