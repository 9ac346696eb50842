/*
 * Passes clicks in the window on as signals and shows what comes back through the slots; it keeps
 * no trend data of its own beyond the list items. Picking a list entry fills the publication
 * field, and that field is what fetch, CSV export, the mark and stop recording work on. A fetch
 * sends a request; its answer fills the info list and subscribes to the counter named in it. Each
 * change of that counter starts the next fetch, so the shown row keeps itself current until the
 * field is empty at a fetch or another counter is answered.
 */
#include "brennickplugin.h"
#include "ui_brennickplugin.h"

#include "subscription.h"
#include "subscriptionabstracttablemodel.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QListWidgetItem>
#include <QStandardPaths>

// The icons live in the plugin's own resources, which a static link does
// not register by itself (Q_INIT_RESOURCE wants the global namespace).
static void initResources()
{
    Q_INIT_RESOURCE(brennickplg);
}

// The resources are registered before setupUi builds the form, so that icons it takes from them
// can be found.
BrennickPlugin::BrennickPlugin(QWidget *parent) : QWidget(parent), ui(new Ui_BrennickPlugin)
{
    initResources();
    ui->setupUi(this);
    connect(ui->widgetSelector, &Selector::SignalSelected, this, &BrennickPlugin::SlotNewSelection);
}

// The trigger is made without a parent, so nothing else deletes it. The list items in allTrends
// belong to the list widget and go with it.
BrennickPlugin::~BrennickPlugin()
{
    delete trigger;
    delete ui;
}

// ---------------------------------------------------------------- first tab

void BrennickPlugin::SlotNewSelection(QString name)
{
    ui->lineEditSubscriber->setText(name);
    // The old model is kept until the view has the new one; deleting it first would leave the view
    // without its model in between.
    SubscriptionAbstractTableModel *previous = subscriber;
    subscriber = new SubscriptionAbstractTableModel(name, this);
    QTableView *view = ui->tableViewSub;
    view->setModel(subscriber);
    delete previous;
    view->setSortingEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    view->setShowGrid(true);
}

void BrennickPlugin::on_pushButtonTrend_clicked()
{
    const QString name = ui->lineEditSubscriber->text();
    if (!name.isEmpty())
        emit SigAddSqlSub(name);
}

// ---------------------------------------------------------------- trend list

void BrennickPlugin::SlotSqlAdded(QString name, QString Table)
{
    // A name announced twice keeps its first item and table text.
    if (allTrends.contains(name))
        return;
    auto *item = new QListWidgetItem(name, ui->listWidgetTrends);
    item->setStatusTip(Table);
    item->setToolTip(Table);
    // The click handler reads the table name back from this text; the two tips only show it.
    item->setWhatsThis(Table);
    allTrends.insert(name, item);
}

void BrennickPlugin::SlotSqlRemoved(QString name)
{
    // An unknown name gives null, and deleting that does nothing. Deleting an item also takes it
    // out of its list widget.
    delete allTrends.take(name);
}

void BrennickPlugin::on_listWidgetTrends_clicked(QModelIndex index)
{
    Q_UNUSED(index)
    const QList<QListWidgetItem *> selected = ui->listWidgetTrends->selectedItems();
    if (selected.isEmpty())
        return;
    QListWidgetItem *item = selected.first();
    ui->lineEditPublication->setText(item->text());
    ui->lineEditDataTable->setText(item->whatsThis());
    on_pushButtonFetch_clicked();
}

// ---------------------------------------------------------------- newest row

void BrennickPlugin::releaseTrigger()
{
    if (!trigger)
        return;
    // A counter event can lead here through the fetch, while the trigger is still emitting, so it
    // is cut off now and deleted later.
    disconnect(trigger, nullptr, this, nullptr);
    trigger->deleteLater();
    trigger = nullptr;
}

void BrennickPlugin::on_pushButtonFetch_clicked()
{
    const QString name = ui->lineEditPublication->text();
    if (name.isEmpty()) {
        releaseTrigger();
        return;
    }
    emit SigtRequestLastData(name);
}

void BrennickPlugin::SlotRequestLastData(QString name, QString table, QDateTime timeOf, QVariantList data)
{
    ui->listWidgetInfo2->clear();
    ui->lineEditPublicationTriggerTag->clear();

    // The recorder answers "<name>:<counter name>". A recorded name may hold
    // a ":" itself: after the shown name the counter name follows.
    QString counter;
    // With "A:B" shown, the answer "A:B:C" gives the counter "C"; cutting at the first colon would
    // give "B:C".
    const QString shown = ui->lineEditPublication->text() + QLatin1Char(':');
    if (!ui->lineEditPublication->text().isEmpty() && name.startsWith(shown))
        counter = name.mid(shown.size());
    else if (name.contains(QLatin1Char(':')))
        counter = name.mid(name.indexOf(QLatin1Char(':')) + 1);
    ui->lineEditPublicationTriggerTag->setText(counter);
    // The same counter keeps its subscription, so a refresh for each stored row does not subscribe
    // anew.
    if (trigger && trigger->text() != counter)
        releaseTrigger();
    if (!trigger && !counter.isEmpty()) {
        trigger = new Subscription(counter);
        connect(trigger, &Subscription::SignalNamedEventOccured, this, &BrennickPlugin::SlotNamedEventOccured);
    }

    ui->listWidgetInfo2->addItem(
        QStringLiteral("%1 At %2").arg(table, timeOf.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"))));
    for (const QVariant &value : data)
        ui->listWidgetInfo2->addItem(QStringLiteral("Database Last: ") + value.toString());
}

void BrennickPlugin::SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src)
{
    Q_UNUSED(name)
    Q_UNUSED(index)
    Q_UNUSED(count)
    Q_UNUSED(src)
    // Every stored row raises the counter: the shown row follows the recording.
    on_pushButtonFetch_clicked();
}

void BrennickPlugin::SlotProperties(QString name, ZentVArray properies)
{
    if (!name.contains(ui->lineEditPublication->text()))
        return;
    // Cleared first, so an answer without the mark unchecks the box. setChecked emits no clicked
    // signal, so showing an answer sends no change back.
    ui->checkBoxTressel->setChecked(false);
    for (const QVariant &property : properies) {
        if (property.toString().toLower().contains(QLatin1String("tressel")))
            ui->checkBoxTressel->setChecked(true);
    }
}

void BrennickPlugin::on_checkBoxTressel_clicked(bool checked)
{
    const QString mark = checked ? QStringLiteral("tressel") : QStringLiteral("no property");
    emit SigChangeProperties(ui->lineEditPublication->text(), ZentVArray{QVariant(mark)});
}

// ---------------------------------------------------------------- other buttons

void BrennickPlugin::on_pushButtonScratchTrend_clicked()
{
    // Taken before the fields are cleared, since the signal still needs it.
    const QString name = ui->lineEditPublication->text();
    if (name.isEmpty())
        return;
    ui->listWidgetInfo2->clear();
    ui->lineEditPublication->clear();
    ui->lineEditDataTable->clear();
    emit SigScratchSqlSub(name);
}

void BrennickPlugin::on_pushButtonScratchDatabase_clicked()
{
    emit SigScratchDB();
    ui->listWidgetInfo2->clear();
    ui->lineEditPublication->clear();
    ui->lineEditDataTable->clear();
}

void BrennickPlugin::on_pushButtonCSV_clicked()
{
    const QString name = ui->lineEditPublication->text();
    if (!name.isEmpty())
        emit SigtRequestDataToCSV(name);
}

void BrennickPlugin::on_pushButtonBackup_clicked()
{
    const QString file =
        QFileDialog::getSaveFileName(this, tr("Save File"), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                     tr("Drom Skelton (*.skl)"));
    if (!file.isEmpty())
        emit SigSaveSkelton(file);
}

void BrennickPlugin::on_pushButtonRestore_clicked()
{
    const QString file =
        QFileDialog::getOpenFileName(this, tr("Open Skelton"), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation),
                                     tr("Drom Skelton (*.skl *)"));
    if (!file.isEmpty())
        emit SigLoadSkelton(file);
}
