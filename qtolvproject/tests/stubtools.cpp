/*
 * Turns two names into executable shell scripts and talks to them only through files under the
 * root folder. Each script appends its run to the calls file and reads its .err and .mode files
 * when it starts, so a setting takes effect on the next run without rewriting the script. An
 * object holds just the root path: two objects with the same root share everything, and
 * constructing one rewrites both scripts but leaves the three kinds of data file alone.
 */
#include "stubtools.h"

#include <QDir>
#include <QFile>

namespace {
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}
} // namespace

StubTools::StubTools(const QString &root) : m_root(root)
{
    QDir().mkpath(folder());
    writeTool(QStringLiteral("qTLcc"));
    writeTool(QStringLiteral("qTLco"));
}

void StubTools::writeTool(const QString &name) const
{
    const QByteArray dir = QFile::encodeName(m_root);
    const QByteArray n = name.toLatin1();
    // The run is recorded before the mode is read, so a crashing or sleeping run still leaves its
    // line. With exec, sleep takes over the shell's process, so killing that process leaves no
    // child behind.
    const QByteArray script = "#!/bin/sh\n"
                              "line=\"" + n + "|$(pwd -P)\"\n"
                              "for a in \"$@\"; do line=\"$line|$a\"; done\n"
                              "printf '%s\\n' \"$line\" >> '" + dir + "/calls'\n"
                              "[ -f '" + dir + "/" + n + ".err' ] && cat '" + dir + "/" + n + ".err' >&2\n"
                              "mode=$(cat '" + dir + "/" + n + ".mode' 2>/dev/null)\n"
                              "case \"$mode\" in\n"
                              "  crash) kill -SEGV $$ ;;\n"
                              "  sleep) exec sleep 30 ;;\n"
                              "esac\n"
                              "exit 0\n";
    const QString path = folder() + QLatin1Char('/') + name;
    writeFile(path, script);
    // A newly created file has no execute permission, so this has to follow the write.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

void StubTools::setErrorLines(const QString &tool, const QStringList &lines) const
{
    // An empty list writes an empty file, which clears earlier lines.
    QByteArray text;
    for (const QString &line : lines)
        text += line.toUtf8() + '\n';
    writeFile(m_root + QLatin1Char('/') + tool + QStringLiteral(".err"), text);
}

void StubTools::setMode(const QString &tool, const QString &mode) const
{
    writeFile(m_root + QLatin1Char('/') + tool + QStringLiteral(".mode"), mode.toLatin1());
}

void StubTools::remove(const QString &tool) const
{
    QFile::remove(folder() + QLatin1Char('/') + tool);
}

QStringList StubTools::takeCalls() const
{
    // With no run since the last call the file is absent and the list is empty.
    QFile file(m_root + QStringLiteral("/calls"));
    QStringList lines;
    if (file.open(QIODevice::ReadOnly)) {
        lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        file.close();
        file.remove();
    }
    return lines;
}
