#pragma once
// CPU time of a process, for benchmarks that compare a server's load.
#include <QFile>
#include <QList>
#include <QString>

#include <unistd.h>

// CPU seconds (user + system) of a process so far; 0 when it cannot be read.
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Fields after the name start at field 3 (state): utime is 14, stime 15.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}
