// Writes and lists the plugin records of the runtime host Ostrel in its
// settings file, for operators and tests (a file is added only when it loads
// as a plugin of this platform, the test the host makes):
//   ostrelconf [-c DIR] list
//   ostrelconf [-c DIR] add INSTANCE FILE [PARAMETER-LINE...] [--lines FROM]
//   ostrelconf [-c DIR] remove INSTANCE
//   ostrelconf -h|--help
// Without -c the host's default settings directory is used. A settings file
// that cannot be read as records is told on standard error; list then ends
// with status 1, add and remove keep a copy of it before they rewrite it.
// Parameter lines that hold a secret (a database password) are better not
// given as arguments, which every local user can read while the program runs:
// "--lines -" reads further lines from standard input, "--lines FILE" from a
// file that only its owner may read; one parameter line per line.
#include "definitions.h"
#include "pluginloader.h"
#include "privatefile.h"
#include "setupconfiguration.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {
const char *usage = "usage: ostrelconf [-c DIR] list\n"
                    "       ostrelconf [-c DIR] add INSTANCE FILE [PARAMETER-LINE...] [--lines -|FILE]\n"
                    "       ostrelconf [-c DIR] remove INSTANCE\n"
                    "       ostrelconf -h|--help\n";
const QString LinesOption = QStringLiteral("--lines");

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

// A command line that cannot be run: what is wrong, then the usage; status 1.
int refuse(const QString &why)
{
    say(stderr, QStringLiteral("ostrelconf: ") + why);
    std::fputs(usage, stderr);
    return 1;
}

// The lines of a text, each without its line end; a last line end ends the
// last line rather than starting an empty one.
QStringList linesOf(const QByteArray &bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return lines;
}

// Parameter lines from standard input ("-") or from a regular file that
// neither its group nor others may read.
bool readLines(const QString &from, QStringList *lines, QString *why)
{
    QFile file;
    if (from == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read standard input");
            return false;
        }
    } else {
        const QFileInfo info(from);
        if (!info.isFile()) {
            *why = QStringLiteral("no file %1").arg(from);
            return false;
        }
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        if (info.permissions() & others) {
            *why = QStringLiteral("%1 may be read by others; parameter lines are taken only from a file "
                                  "that its owner alone may read (chmod 600)")
                       .arg(from);
            return false;
        }
        file.setFileName(from);
        if (!file.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("cannot read %1").arg(from);
            return false;
        }
    }
    *lines = linesOf(file.readAll());
    return true;
}

int save(SetupConfiguration *configuration)
{
    // A damaged file is rewritten only with a copy of it kept.
    if (configuration->isDamaged()) {
        const bool kept = !configuration->keepDamagedCopy().isEmpty();
        say(stderr, QStringLiteral("ostrelconf: ") + configuration->copyText());
        if (!kept)
            return 1;
    }
    if (!PrivateFile::create(configuration->settingsPath()) || !configuration->SavePlugin()) {
        say(stderr, QStringLiteral("cannot write %1").arg(configuration->settingsPath()));
        return 1;
    }
    return 0;
}

bool isHelp(const QString &argument)
{
    return argument == QLatin1String("-h") || argument == QLatin1String("--help");
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Options stand before the command.
    QString folder;
    bool folderGiven = false;
    while (!args.isEmpty() && args.at(0).startsWith(QLatin1Char('-'))) {
        const QString option = args.takeFirst();
        if (isHelp(option)) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (option != QLatin1String("-c"))
            return refuse(QStringLiteral("unknown option \"%1\"").arg(option));
        folder = args.isEmpty() ? QString() : args.takeFirst();
        folderGiven = true;
    }
    if (folderGiven) {
        const QString refused = Definitions::UseSettingFolder(folder, false);
        if (!refused.isEmpty()) {
            say(stderr, QStringLiteral("ostrelconf: ") + refused);
            return 1;
        }
    }
    if (args.isEmpty())
        return refuse(QStringLiteral("no command given"));
    const QString command = args.at(0);
    // The arguments each command takes: the least and the most (-1: any).
    int least = 0;
    int most = 0;
    if (command == QLatin1String("list")) {
        least = most = 1;
    } else if (command == QLatin1String("add")) {
        least = 3;
        most = -1;
    } else if (command == QLatin1String("remove")) {
        least = most = 2;
    } else {
        return refuse(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    if (args.size() < least)
        return refuse(QStringLiteral("%1 needs %2").arg(command, command == QLatin1String("add")
                                                                      ? QStringLiteral("an instance name and a file")
                                                                      : QStringLiteral("an instance name")));
    if (most >= 0 && args.size() > most) {
        const QString extra = args.at(most);
        return refuse(extra.startsWith(QLatin1Char('-')) ? QStringLiteral("unknown option \"%1\"").arg(extra)
                                                         : QStringLiteral("unexpected argument \"%1\"").arg(extra));
    }

    Definitions::SetConfigProjectName(QStringLiteral("Ostrel"));
    SetupConfiguration *configuration = SystemSettings();
    if (configuration->isDamaged())
        say(stderr, QStringLiteral("ostrelconf: ") + configuration->damageText());

    if (command == QLatin1String("list")) {
        for (const PluginA &record : configuration->values()) {
            say(stdout, QStringLiteral("[%1] %2").arg(record.nameInstance, record.plugin));
            for (const QString &line : record.arguments)
                say(stdout, QStringLiteral("    ") + line);
        }
        return configuration->isDamaged() ? 1 : 0;
    }
    if (command == QLatin1String("add")) {
        const QString file = QFileInfo(args.at(2)).absoluteFilePath();
        QStringList lines = args.mid(3);
        const int option = lines.indexOf(LinesOption);
        if (option >= 0) {
            if (option + 2 != lines.size())
                return refuse(QStringLiteral("\"--lines\" takes one argument, - or a file, and stands last"));
            QStringList more;
            QString why;
            if (!readLines(lines.at(option + 1), &more, &why)) {
                say(stderr, why);
                return 1;
            }
            lines = lines.mid(0, option) + more;
        }
        // The host's own test: a record of a file that is no plugin of this
        // platform would only be removed at the host's next start.
        if (!QFileInfo(file).isReadable()) {
            say(stderr, QStringLiteral("ostrelconf: cannot read file %1; nothing added").arg(file));
            return 1;
        }
        PluginLoader loader(args.at(1), file, ZentVArray());
        if (!loader.loadPlugin()) {
            say(stderr, QStringLiteral("ostrelconf: %1 is no plugin of this platform (%2); nothing added")
                            .arg(file, loader.notPluginReason()));
            return 1;
        }
        if (!configuration->AddPlugin(args.at(1), file, lines)) {
            say(stderr, QStringLiteral("Duplicate Prefix, or 2 plugins with no prefix "));
            return 1;
        }
        return save(configuration);
    }
    // remove
    if (!configuration->contains(args.at(1))) {
        say(stderr, QStringLiteral("no plugin instance %1").arg(args.at(1)));
        return 1;
    }
    configuration->RemovePlugin(args.at(1), QString());
    return save(configuration);
}
