// Helper program for the settings tests, run as a second process.
//   tarn_settingsprobe list <settings dir> <project>
//       prints every plugin record as "instance|file|line|line...", then "end"
//   tarn_settingsprobe hold-lock <lock file>
//       takes the lock file, prints "locked" and waits to be ended
#include "definitions.h"
#include "setupconfiguration.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QStringList>
#include <QThread>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("list")) {
        if (!Definitions::SetSettingPathName(args.at(2)) || !Definitions::SetConfigProjectName(args.at(3)))
            return 2;
        for (const PluginA &record : SystemSettings()->values()) {
            const QStringList parts = QStringList{record.nameInstance, record.plugin} + record.arguments;
            std::printf("%s\n", parts.join(QLatin1Char('|')).toUtf8().constData());
        }
        std::printf("end\n");
        return 0;
    }
    if (args.size() == 3 && args.at(1) == QLatin1String("hold-lock")) {
        QLockFile lock(args.at(2));
        if (!lock.tryLock(1000))
            return 3;
        std::printf("locked\n");
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    }
    std::fprintf(stderr, "usage: tarn_settingsprobe list <dir> <project> | hold-lock <file>\n");
    return 1;
}
