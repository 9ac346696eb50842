// Writes and lists the plugin records of the runtime host Ostrel in its
// settings file, for operators and tests:
//   ostrelconf [-c DIR] list
//   ostrelconf [-c DIR] add INSTANCE FILE [PARAMETER-LINE...]
//   ostrelconf [-c DIR] remove INSTANCE
// Without -c the host's default settings directory is used.
#include "definitions.h"
#include "privatefile.h"
#include "setupconfiguration.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {
const char *usage = "usage: ostrelconf [-c DIR] list\n"
                    "       ostrelconf [-c DIR] add INSTANCE FILE [PARAMETER-LINE...]\n"
                    "       ostrelconf [-c DIR] remove INSTANCE\n";

void say(FILE *to, const QString &text)
{
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
}

int save(SetupConfiguration *configuration)
{
    if (!PrivateFile::create(configuration->settingsPath()) || !configuration->SavePlugin()) {
        say(stderr, QStringLiteral("cannot write %1").arg(configuration->settingsPath()));
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args.at(0) == QLatin1String("-c")) {
        if (!Definitions::SetSettingPathName(args.at(1))) {
            say(stderr, QStringLiteral("refused settings directory %1").arg(args.at(1)));
            return 1;
        }
        args = args.mid(2);
    }
    Definitions::SetConfigProjectName(QStringLiteral("Ostrel"));
    const QString command = args.value(0);
    SetupConfiguration *configuration = SystemSettings();

    if (command == QLatin1String("list") && args.size() == 1) {
        for (const PluginA &record : configuration->values()) {
            say(stdout, QStringLiteral("[%1] %2").arg(record.nameInstance, record.plugin));
            for (const QString &line : record.arguments)
                say(stdout, QStringLiteral("    ") + line);
        }
        return 0;
    }
    if (command == QLatin1String("add") && args.size() >= 3) {
        const QString file = QFileInfo(args.at(2)).absoluteFilePath();
        if (!configuration->AddPlugin(args.at(1), file, args.mid(3))) {
            say(stderr, QStringLiteral("Duplicate Prefix, or 2 plugins with no prefix "));
            return 1;
        }
        if (!QFileInfo(file).isReadable())
            say(stderr, QStringLiteral("warning: cannot read file %1; the host will remove the record").arg(file));
        return save(configuration);
    }
    if (command == QLatin1String("remove") && args.size() == 2) {
        if (!configuration->contains(args.at(1))) {
            say(stderr, QStringLiteral("no plugin instance %1").arg(args.at(1)));
            return 1;
        }
        configuration->RemovePlugin(args.at(1), QString());
        return save(configuration);
    }
    std::fputs(usage, stderr);
    return 1;
}
