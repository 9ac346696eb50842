/*
 * Shows a keyed table as an editable grid by keeping its own copy of the rows in listOfPairs.
 * setDataBase ties the model to a Resident, whose change signal runs slot_databaseChanged; that
 * reads the table afresh and passes it to replace, which also serves slot_newDbx. Views edit the
 * copy through setData, insertRows and removeRows, and save folds it back into a map. A reload
 * replaces the whole copy, so edits not yet saved are lost when the Resident reports a change.
 */
#include "residentabstracttablemodel.h"

#include "resident.h"

ResidentAbstractTableModel::ResidentAbstractTableModel(Resident *rdb, QObject *parent)
    : QAbstractTableModel(parent)
{
    // A virtual call in a constructor runs this class's version, not an override in a subclass.
    setDataBase(rdb);
}

ResidentAbstractTableModel::ResidentAbstractTableModel(QList<QString> headers, QObject *parent)
    : QAbstractTableModel(parent), Headers(headers)
{
}

ResidentAbstractTableModel::ResidentAbstractTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void ResidentAbstractTableModel::setDataBase(Resident *rdb)
{
    if (ResidentDBX && ResidentDBX != rdb)
        disconnect(ResidentDBX, &Resident::signal_databaseChanged, this,
                   &ResidentAbstractTableModel::slot_databaseChanged);
    ResidentDBX = rdb;
    // Without a table the rows already shown stay as they are.
    if (!rdb)
        return;
    // Setting the same table again skips the disconnect above, so the unique connection keeps one
    // change from reloading twice.
    connect(rdb, &Resident::signal_databaseChanged, this,
            &ResidentAbstractTableModel::slot_databaseChanged, Qt::UniqueConnection);
    slot_databaseChanged();
}

int ResidentAbstractTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : listOfPairs.size();
}

int ResidentAbstractTableModel::columnCount(const QModelIndex &parent) const
{
    // nbrCol counts value columns only: a longest row of 3 values gives 4 columns, and -1 gives
    // none.
    return parent.isValid() ? 0 : nbrCol + 1;
}

QVariant ResidentAbstractTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= listOfPairs.size())
        return QVariant();
    const auto &row = listOfPairs.at(index.row());
    if (index.column() == 0)
        return row.first;
    const int value = index.column() - 1;
    if (value < row.second.size())
        return row.second.at(value);
    // Rows may differ in length; a cell past the end of its row is blank.
    return QVariant();
}

bool ResidentAbstractTableModel::editable(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= listOfPairs.size())
        return false;
    // In a row of 2 values, columns 0 to 2 can be edited and column 3 cannot, so setData never
    // lengthens a row.
    return index.column() == 0 || index.column() - 1 < listOfPairs.at(index.row()).second.size();
}

bool ResidentAbstractTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !editable(index))
        return false;
    auto row = listOfPairs.at(index.row());
    if (index.column() == 0)
        row.first = value.toString();
    else
        row.second[index.column() - 1] = value;
    listOfPairs[index.row()] = row;
    emit dataChanged(index, index);
    return true;
}

QVariant ResidentAbstractTableModel::headerData(int section, Qt::Orientation orientation,
                                                int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    // Section 0 is the key column, so the first header names the key.
    if (section < 0 || section >= Headers.size())
        return QVariant();
    return Headers.at(section);
}

Qt::ItemFlags ResidentAbstractTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags; // the root is no cell (item model rules)
    if (!editable(index))
        return Qt::ItemIsEnabled;
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

bool ResidentAbstractTableModel::insertRows(int position, int rows, const QModelIndex &)
{
    if (rows < 1 || position < 0 || position > listOfPairs.size())
        return false;
    // The last row is inclusive: 3 rows at position 2 are announced as 2 to 4.
    beginInsertRows(QModelIndex(), position, position + rows - 1);
    for (int i = 0; i < rows; ++i)
        listOfPairs.insert(position, qMakePair(QStringLiteral("."), QList<QVariant>{QStringLiteral(".")}));
    endInsertRows();
    return true;
}

bool ResidentAbstractTableModel::removeRows(int position, int rows, const QModelIndex &)
{
    if (rows < 1 || position < 0 || position + rows > listOfPairs.size())
        return false;
    beginRemoveRows(QModelIndex(), position, position + rows - 1);
    // Later rows move up after each removal, so the index stays the same.
    for (int i = 0; i < rows; ++i)
        listOfPairs.removeAt(position);
    endRemoveRows();
    return true;
}

void ResidentAbstractTableModel::replace(const QList<QString> &headers,
                                         const QMap<QString, QList<QVariant>> &rows)
{
    QList<QPair<QString, QList<QVariant>>> pairs;
    int longest = 0;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        pairs.append(qMakePair(it.key(), it.value()));
        longest = qMax(longest, it.value().size());
    }

    // An empty list has no valid range to announce, as its last row would be -1.
    if (!listOfPairs.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, listOfPairs.size() - 1);
        listOfPairs.clear();
        endRemoveRows();
    }
    if (!pairs.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, pairs.size() - 1);
        listOfPairs = pairs;
        endInsertRows();
    }
    // Every column, the key column included, goes and comes back, so views
    // take the new headers and width.
    beginRemoveColumns(QModelIndex(), 0, nbrCol);
    // Makes columnCount 0 until the new width is set.
    nbrCol = -1;
    endRemoveColumns();
    beginInsertColumns(QModelIndex(), 0, longest);
    Headers = headers;
    nbrCol = longest;
    endInsertColumns();
}

void ResidentAbstractTableModel::slot_databaseChanged()
{
    if (!ResidentDBX)
        return;
    const QList<QString> headers = ResidentDBX->ReadHeaders();
    replace(headers, ResidentDBX->ReadDatabase());
}

void ResidentAbstractTableModel::slot_newDbx(QList<QString> headers,
                                             QMap<QString, QList<QVariant>> dbmap)
{
    // The Resident stays attached, so save would write these rows into it.
    replace(headers, dbmap);
}

void ResidentAbstractTableModel::save()
{
    QMap<QString, QList<QVariant>> map;
    // Rows sharing a key collapse here and the lowest one wins, which includes inserted rows still
    // keyed ".".
    for (const auto &row : qAsConst(listOfPairs))
        map.insert(row.first, row.second);
    if (ResidentDBX) {
        ResidentDBX->WriteDataBase(map);
        // Reloading shows the rows in key order, with duplicates gone.
        slot_databaseChanged();
    }
    emit signal_save(Headers, map);
}
