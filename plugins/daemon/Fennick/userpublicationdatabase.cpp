/*
 * Shows a Resident table in a read-only grid where one whole row is selected at a time; the view
 * keeps the same model for the dialog's life, and setDatabase only changes the table behind it.
 */
#include "userpublicationdatabase.h"
#include "residentabstracttablemodel.h"
#include "ui_userpublicationdatabase.h"

#include <QHeaderView>

UserPublicationDatabase::UserPublicationDatabase(int uniqueId, QWidget *parent)
    : QDialog(parent), uniqueId(uniqueId), ui(new Ui::UserPublicationDatabase)
{
    ui->setupUi(this);
    databaseTable = new ResidentAbstractTableModel(this);
    QTableView *view = ui->DataBaseTableView;
    view->setModel(databaseTable);
    view->setSortingEnabled(false);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setShowGrid(true);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
}

UserPublicationDatabase::~UserPublicationDatabase()
{
    // Only the form object is deleted by hand: the model has the dialog as its QObject parent and
    // goes with it.
    delete ui;
}

void UserPublicationDatabase::setDatabase(Resident *table)
{
    databaseTable->setDataBase(table);
}
