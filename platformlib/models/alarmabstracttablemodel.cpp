/*
 * Turns values written to a named subscription into rows of a Qt table model, newest on top and
 * capped at a fixed count. Each write is stamped and packed into rows by the subscription, then
 * posted to the model's event loop, where addRows trims the oldest rows and inserts the new ones.
 * Because m_rows is changed only there, views read it without a lock.
 */
#include "alarmabstracttablemodel.h"
#include "attached.h"
#include "subscription.h"

#include <algorithm>

// The model's own subscription: takes the written texts in the writer's
// thread and hands them to the model in the model's thread.
class AlarmSubscription : public Subscription
{
protected:
    AlarmSubscription(const QString &name, AlarmAbstractTableModel *model)
        : Subscription(name, nullptr, AttachLater), m_model(model)
    {
    }

public:
    void UserEventOccured(qint16 index, qint16 count, QVariant src) override
    {
        const ZentVArray values = RequestValues(index, count);
        // Keeps addRows from getting an empty batch, for which it would announce an insert ending
        // at row -1.
        if (values.isEmpty())
            return;
        QVector<AlarmAbstractTableModel::Row> rows;
        // Taken once, before queuing, so a batch shares one arrival time even if the model's
        // thread is busy.
        const QDateTime now = QDateTime::currentDateTime();
        for (const QVariant &value : values)
            rows.append({now, src.toString(), value.toString()});
        AlarmAbstractTableModel *model = m_model;
        // The rows are captured by value because this call returns before the lambda runs. With
        // the model as context object, Qt drops the pending call if the model is destroyed first.
        QMetaObject::invokeMethod(model, [model, rows] { model->addRows(rows); }, Qt::QueuedConnection);
    }

private:
    AlarmAbstractTableModel *m_model;
};

AlarmAbstractTableModel::AlarmAbstractTableModel(QString name, QString title, int maxRows, QObject *parent)
    : QAbstractTableModel(parent),
      m_title(title),
      m_maxRows(std::max(maxRows, 1)),
      m_subscription(new Attached<AlarmSubscription>(name, this))
{
}

AlarmAbstractTableModel::~AlarmAbstractTableModel()
{
    delete m_subscription;
}

QString AlarmAbstractTableModel::text() const
{
    return m_subscription->text();
}

int AlarmAbstractTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int AlarmAbstractTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant AlarmAbstractTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() > 2)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return QVariant();
    const Row &row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return row.time.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    case 1:
        return row.source;
    default:
        return row.text;
    }
}

QVariant AlarmAbstractTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row numbers count from 1, so 1 is always the newest entry.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case 0:
        return tr("Time");
    case 1:
        return tr("Source");
    case 2:
        return m_title;
    default:
        return QVariant();
    }
}

void AlarmAbstractTableModel::addRows(const QVector<Row> &rows)
{
    // Newest first: the last value written comes on top.
    const int adding = std::min(rows.size(), m_maxRows);
    // With maxRows 5, 4 rows held and 3 arriving, adding is 3 and keep is 2: rows 2 to 3 go, and
    // the insert brings the table to 5.
    const int keep = std::min(m_rows.size(), m_maxRows - adding);
    if (keep < m_rows.size()) {
        beginRemoveRows(QModelIndex(), keep, m_rows.size() - 1);
        m_rows.resize(keep);
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), 0, adding - 1);
    QVector<Row> fresh;
    fresh.reserve(adding + m_rows.size());
    // Walks back from the end: for a, b, c with maxRows 2 it takes c, then b, and a is never
    // shown.
    for (int i = rows.size() - 1; i >= rows.size() - adding; --i)
        fresh.append(rows.at(i));
    fresh += m_rows;
    m_rows = fresh;
    endInsertRows();
}
