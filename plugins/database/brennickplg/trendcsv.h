#pragma once
// The trend CSV export of one recorded name (see docs/brennickplg.md): a
// header "Target,QDateTime,Seconds,Zn0,...", then one line per row with the
// name, the row's local time, the whole seconds since the first row and the
// row's values.
#include "sqlbase.h"

#include <QByteArray>
#include <QString>

namespace trendcsv {

// The file name of a recorded name: every "//" removed, then every "/"
// replaced by "_", and ".csv" appended. It never holds a "/", so the file
// always lies directly inside the folder it is joined to.
QString fileName(const QString &name);

// The file's content, UTF-8, every line ended by "\n"; empty without rows.
QByteArray content(const QString &name, const SQLBase::QDataLoggerRecord &rows);

} // namespace trendcsv
