/*
 * Builds the CSV text for one recorded name, and the name of the file it goes into, from the
 * arguments alone.
 */
#include "trendcsv.h"

#include <QStringList>

namespace trendcsv {

QString fileName(const QString &name)
{
    QString file = name;
    file.remove(QStringLiteral("//"));
    file.replace(QLatin1Char('/'), QLatin1Char('_'));
    return file + QStringLiteral(".csv");
}

QByteArray content(const QString &name, const SQLBase::QDataLoggerRecord &rows)
{
    if (rows.isEmpty())
        return QByteArray();
    QStringList header{QStringLiteral("Target"), QStringLiteral("QDateTime"), QStringLiteral("Seconds")};
    // The last row sets the number of value columns: three values there give Zn0 to Zn2.
    for (int i = 0; i < rows.last().data.size(); ++i)
        header.append(QStringLiteral("Zn%1").arg(i));

    QString text = header.join(QLatin1Char(',')) + QLatin1Char('\n');
    const QDateTime first = rows.first().timeOf;
    for (const SQLBase::ZentMYSqlRecord &row : rows) {
        // Whole seconds are kept, so 1999 ms gives 1, and a row timed before the first one gives 0
        // and not a negative number.
        QStringList fields{name, row.timeOf.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                           QString::number(quint64(qMax<qint64>(0, first.msecsTo(row.timeOf) / 1000)))};
        for (const QVariant &value : row.data)
            fields.append(value.toString());
        text += fields.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

} // namespace trendcsv
