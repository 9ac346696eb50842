#pragma once
// The window of a QNX client instance: a table view over a Resident table
// model. No table is attached to it, so it shows an empty table. OK and
// Cancel only hide it.
#include <QDialog>

class Resident;
class ResidentAbstractTableModel;
namespace Ui {
class UserPublicationDatabase;
}

class UserPublicationDatabase : public QDialog
{
    Q_OBJECT
public:
    UserPublicationDatabase(int uniqueId, QWidget *parent = nullptr);
    ~UserPublicationDatabase() override;

    int instanceId() const { return uniqueId; }
    // Shows the table in the view.
    void setDatabase(Resident *table);

private:
    int uniqueId;
    ResidentAbstractTableModel *databaseTable;
    Ui::UserPublicationDatabase *ui;
};
