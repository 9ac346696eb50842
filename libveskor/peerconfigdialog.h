#pragma once
#include "veskor_global.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QListWidgetItem;
class Ui_PeerConfigDialog;

// Edits a list of peer-link entries. Platform peers are "address:port:netmask",
// QNX peers (dimNetmask true) "address:port". The caller passes its current
// values in and stores what GetInformation hands back.
class VESKOR_EXPORT PeerConfigDialog : public QDialog
{
    Q_OBJECT

public:
    PeerConfigDialog(QString &address, QString &port, QString &netmask, QStringList &entries,
                     QWidget *parent = nullptr, bool dimNetmask = false);
    ~PeerConfigDialog() override;

    // Runs the dialog modally; only after OK are the arguments overwritten.
    static bool GetInformation(QString &ipAddress, QString &port, QString &netmask, QStringList &lst,
                               QWidget *parent = nullptr, bool dimNetmask = false);

    QStringList getConnections();
    bool Ok();

public slots:
    void slot_ok();
    void on_pushButtonAdd_clicked();
    void on_pushButtonDelete_clicked();
    void on_listWidgetConnections_itemClicked(QListWidgetItem *item);

private:
    void showEntry(const QString &entry);

    bool tok;
    bool netmask;
    Ui_PeerConfigDialog *ui;
};
