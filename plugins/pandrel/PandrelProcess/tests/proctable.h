#pragma once
// The processes of this machine from Linux's /proc: the children of a
// process, with their command lines.
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

namespace proctable {

struct Process
{
    qint64 pid = 0;
    QStringList commandLine;
};

// The living children of parent (zombies left out).
inline QList<Process> children(qint64 parent)
{
    QList<Process> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || fields.at(1).toLongLong() != parent)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        Process p;
        p.pid = pid;
        for (const QByteArray &part : cmdline.readAll().split('\0'))
            p.commandLine << QString::fromLocal8Bit(part);
        if (!p.commandLine.isEmpty() && p.commandLine.last().isEmpty())
            p.commandLine.removeLast();
        out << p;
    }
    return out;
}

// The first child of parent whose command line is commandLine, the program
// compared by its file name when commandLine names it without a folder; pid 0
// when there is none.
inline Process child(qint64 parent, const QStringList &commandLine)
{
    for (const Process &p : children(parent)) {
        QStringList line = p.commandLine;
        if (!line.isEmpty() && !commandLine.value(0).contains(QLatin1Char('/')))
            line[0] = line[0].section(QLatin1Char('/'), -1);
        if (line == commandLine)
            return p;
    }
    return {};
}

inline bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return !text.mid(text.lastIndexOf(')') + 2).startsWith('Z');
}

} // namespace proctable
