#pragma once
#include "platform_global.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

class Subscription;

// A table of the texts written into one status publication ("Alarms",
// "Errors", "Messages"), newest first: column 0 the local time the text
// arrived, column 1 the writer's source tag, column 2 the text, headed by the
// title. Every value written becomes a row, whatever thread wrote it; the
// oldest rows go once the table holds maxRows (at least 1).
class PLATFORM_EXPORT AlarmAbstractTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    AlarmAbstractTableModel(QString name, QString title, int maxRows, QObject *parent = nullptr);
    ~AlarmAbstractTableModel() override;

    QString text() const;
    QString title() const { return m_title; }
    int maxRows() const { return m_maxRows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class AlarmSubscription;
    struct Row
    {
        QDateTime time;
        QString source;
        QString text;
    };
    void addRows(const QVector<Row> &rows);

    QString m_title;
    int m_maxRows;
    QVector<Row> m_rows; // newest first
    Subscription *m_subscription;
};
