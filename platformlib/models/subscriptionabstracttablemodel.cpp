/*
 * Presents the values of one publication as a three-column table, served to views from a local
 * copy. A change goes through poke(), which may run in any thread, and from there as a queued call
 * to refresh() in the model's thread. refresh() reads all values again and reports a reset,
 * appended rows or changed cells. After construction the copy changes only there, so views never
 * see it move without a signal.
 */
#include "subscriptionabstracttablemodel.h"
#include "attached.h"
#include "subscription.h"

// The model's own subscription: a change in any thread asks the model, in its
// own thread, to read the publication again.
class ModelSubscription : public Subscription
{
protected:
    ModelSubscription(const QString &name, SubscriptionAbstractTableModel *model)
        : Subscription(name, nullptr, AttachLater), m_model(model)
    {
    }

public:
    void UserEventOccured(qint16, qint16, QVariant) override { poke(); }
    void UserResetEventOccured(qint16, QVariant) override { poke(); }

private:
    // Touches nothing of the model but the atomic flag and the queued call, as it may run outside
    // the model's thread. exchange() returns the old value: of three changes before a refresh
    // runs, only the first finds false and queues one.
    void poke()
    {
        // One pending refresh covers any number of changes.
        if (!m_model->m_refreshPending.exchange(true))
            QMetaObject::invokeMethod(m_model, "refresh", Qt::QueuedConnection);
    }

    SubscriptionAbstractTableModel *const m_model;
};

SubscriptionAbstractTableModel::SubscriptionAbstractTableModel(QString name, QObject *parent)
    : QAbstractTableModel(parent), m_subscription(new Attached<ModelSubscription>(name, this))
{
    // Filled without row signals, since no view can be connected during construction.
    m_values = m_subscription->RequestAllValues(0);
}

SubscriptionAbstractTableModel::~SubscriptionAbstractTableModel()
{
    // The subscription calls back through a plain pointer to this model, so it goes while the flag
    // and the QObject still exist.
    delete m_subscription;
}

QString SubscriptionAbstractTableModel::text() const
{
    return m_subscription->text();
}

QVariant SubscriptionAbstractTableModel::getProperty() const
{
    return m_subscription->getPublication()->getProperty();
}

QString SubscriptionAbstractTableModel::getDescription() const
{
    return m_subscription->getPublication()->description();
}

int SubscriptionAbstractTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_values.size();
}

int SubscriptionAbstractTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SubscriptionAbstractTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_values.size() || index.column() > 2)
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const QVariant &value = m_values.at(index.row());
    switch (index.column()) {
    case 0:
        return index.row();
    case 1:
        // A null type name, as an invalid variant can give, becomes an empty cell.
        return QString::fromLatin1(value.typeName() ? value.typeName() : "");
    default:
        return value;
    }
}

QVariant SubscriptionAbstractTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section;
    switch (section) {
    case 0:
        return tr("Index");
    case 1:
        return tr("Type");
    case 2:
        return tr("Value");
    default:
        return QVariant();
    }
}

void SubscriptionAbstractTableModel::refresh()
{
    // Cleared before the read: a change during the read then queues another refresh. Cleared
    // afterwards, such a change could be lost.
    m_refreshPending = false;
    const ZentVArray now = m_subscription->RequestAllValues(0);
    const int before = m_values.size();
    if (now.size() < before) {
        beginResetModel();
        m_values = now;
        endResetModel();
        return;
    }
    if (now.size() > before) {
        // Growing from 2 to 4 values inserts rows 2 to 3. The copy must change between the begin
        // and end calls.
        beginInsertRows(QModelIndex(), before, now.size() - 1);
        m_values = now;
        endInsertRows();
    } else {
        m_values = now;
    }
    // Values are not compared, so all the old rows count as changed; the inserted rows are
    // announced already. With no old rows there is no last row to name.
    if (before > 0)
        emit dataChanged(index(0, 0), index(before - 1, 2));
}
