#pragma once
// A table model over a Resident: one row per key, the key in column 0 and the
// row's values in the columns after it. Edits stay in the model until save().
#include <QAbstractTableModel>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>

class Resident;

class ResidentAbstractTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    ResidentAbstractTableModel(Resident *rdb, QObject *parent);
    ResidentAbstractTableModel(QList<QString> headers, QObject *parent);
    explicit ResidentAbstractTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool insertRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int position, int rows, const QModelIndex &parent = QModelIndex()) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Shows rdb from now on (rdb is not owned).
    virtual void setDataBase(Resident *rdb);

    // Hands the model's rows to the Resident (when there is one) and emits
    // signal_save with the headers and the rows.
    void save();

signals:
    void signal_save(QList<QString> headers, QMap<QString, QList<QVariant>>);

public slots:
    void slot_databaseChanged();
    void slot_newDbx(QList<QString> headers, QMap<QString, QList<QVariant>> dbmap);

private:
    bool editable(const QModelIndex &index) const;
    void replace(const QList<QString> &headers, const QMap<QString, QList<QVariant>> &rows);

    Resident *ResidentDBX = nullptr;
    QList<QString> Headers;
    int nbrCol = 0;
    QList<QPair<QString, QList<QVariant>>> listOfPairs;
};
