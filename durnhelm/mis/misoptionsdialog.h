#pragma once
#include <QDialog>
#include <QString>
#include <QTime>

class Ui_misoptionsdialog;

// The MIS options: start of the report day and of shift 1, two or three
// shifts a day, and the name of the database that holds the reel reports.
class misoptionsdialog : public QDialog
{
    Q_OBJECT
public:
    explicit misoptionsdialog(QWidget *parent = nullptr);
    ~misoptionsdialog() override;

    // Runs the dialog modally, titled "MIS Options", filled from the
    // arguments; only when OK was pressed are they overwritten and true
    // returned.
    static bool GetInformation(QTime &dayStart, QTime &shiftStart1, bool &twoShiftPerDay,
                               QString &dbNameForMis, QWidget *parent = nullptr);

    bool Ok() const { return tok; }

private slots:
    void slot_ok();

private:
    Ui_misoptionsdialog *ui;
    bool tok = false;
};
