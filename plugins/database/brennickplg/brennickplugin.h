#pragma once
// The window of one trend recorder instance. First tab: pick a publication,
// see its values, start recording it. Second tab: the recorded names, the
// newest stored row of one (refreshed whenever a row of it is stored), its
// "tressel" mark, CSV export, stop recording, wipe the store, skeleton
// backup and restore. The window does no database work: every request goes
// as a signal to the instance's recorder (BrennickPlgSpur) and every answer
// comes back as a signal, both queued.
//
// Runs: in the host's main thread. Made only where a widget application
// runs (tarn::windowAllowed).
#include "zentvarray.h"

#include <QDateTime>
#include <QHash>
#include <QModelIndex>
#include <QVariantList>
#include <QWidget>

class QListWidgetItem;
class Subscription;
class SubscriptionAbstractTableModel;
class Ui_BrennickPlugin;

class BrennickPlugin : public QWidget
{
    Q_OBJECT
public:
    explicit BrennickPlugin(QWidget *parent = nullptr);
    ~BrennickPlugin() override;

    // The subscription to the update counter of the shown name; null when none.
    Subscription *triggerSubscription() const { return trigger; }

signals:
    void SiglRequestAllTarcking();
    void SigAddSqlSub(QString name);
    void SigScratchSqlSub(QString name);
    void SigtRequestLastData(QString name);
    void SigtRequestDataToCSV(QString name);
    void SigScratchDB();
    void SigRequestProperties(QString name);
    void SigChangeProperties(QString name, ZentVArray properies);
    void SigSaveSkelton(QString file);
    void SigLoadSkelton(QString file);

public slots:
    void on_pushButtonScratchDatabase_clicked();
    void on_pushButtonScratchTrend_clicked();
    void on_pushButtonFetch_clicked();
    void on_pushButtonCSV_clicked();
    void on_listWidgetTrends_clicked(QModelIndex index);
    void on_pushButtonTrend_clicked();
    void on_checkBoxTressel_clicked(bool checked);
    void on_pushButtonBackup_clicked();
    void on_pushButtonRestore_clicked();

    void SlotNewSelection(QString name);
    void SlotSqlAdded(QString name, QString Table);
    void SlotSqlRemoved(QString name);
    void SlotRequestLastData(QString name, QString table, QDateTime timeOf, QVariantList data);
    void SlotProperties(QString name, ZentVArray properies);
    void SlotNamedEventOccured(QString name, qint16 index, qint16 count, QVariant src);

private:
    void releaseTrigger();

    Ui_BrennickPlugin *ui;
    SubscriptionAbstractTableModel *subscriber = nullptr;
    QHash<QString, QListWidgetItem *> allTrends;
    Subscription *trigger = nullptr;
};
