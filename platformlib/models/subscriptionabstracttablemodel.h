#pragma once
#include "platform_global.h"
#include "zentvarray.h"

#include <QAbstractTableModel>

#include <atomic>

class Subscription;

// A table of the values of one name, one row per index: column 0 the index,
// column 1 the value's type, column 2 the value. It follows the changes of
// the publication, from whatever thread they are written.
class PLATFORM_EXPORT SubscriptionAbstractTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    SubscriptionAbstractTableModel(QString name, QObject *parent = nullptr);
    ~SubscriptionAbstractTableModel() override;

    QString text() const;
    QVariant getProperty() const;
    QString getDescription() const;
    Subscription *subscription() const { return m_subscription; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

public slots:
    // Reads the publication again and reports what changed.
    void refresh();

private:
    friend class ModelSubscription;
    Subscription *m_subscription;
    ZentVArray m_values;
    std::atomic<bool> m_refreshPending{false};
};
