/*
 * Loads and starts the configured plugin instances one after another, drops the records whose file
 * cannot be used, and saves the configuration once the loop is over. run() walks its own copy of
 * the records, so remove() can change the configuration while the loop goes on. m_removed and
 * m_backup last from one removal to the next: the first removal makes the copy of the settings
 * file, and the later reports name that same copy.
 */
#include "pluginstartpass.h"
#include "memoryheap.h"
#include "parameterlines.h"
#include "pluginloader.h"
#include "privatefile.h"
#include "setupconfiguration.h"
#include "statusreport.h"

#include <QFileInfo>

Q_LOGGING_CATEGORY(lcPass, "tarn.host.plugins")

namespace {
QString quotedLines(const QStringList &lines)
{
    // The bare word stands without quotes, so it differs from a parameter line that itself reads
    // "none".
    if (lines.isEmpty())
        return QStringLiteral("none");
    QStringList quoted;
    for (QString line : lines) {
        // Masked before the escaping, so the key and value are still read from the line as
        // configured.
        line = PluginStartPass::withoutSecret(line);
        // Backslashes are doubled before quotes are escaped: a"b becomes a\"b. In the other order
        // the backslash added for the quote would be doubled too, giving a\\"b.
        line.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted << QLatin1Char('"') + line + QLatin1Char('"');
    }
    return quoted.join(QLatin1String(", "));
}
} // namespace

PluginStartPass::PluginStartPass(QObject *loaderParent) : m_parent(loaderParent) {}

bool PluginStartPass::Instance::running() const
{
    // A null loader counts as not running.
    return loader && !loader->startFailed();
}

QString PluginStartPass::notStartedText(const QString &instanceName)
{
    return QStringLiteral("Instance \"%1\" did not start; the reason is in \"Errors\"").arg(instanceName);
}

QString PluginStartPass::withoutSecret(const QString &line)
{
    // The rule of the plugin kit, which tells a plugin's unknown lines the same way.
    return tarn::ParameterLine(line).withoutSecret();
}

QString PluginStartPass::removalText(const QString &reason, const PluginA &record, const QString &backup)
{
    // One arg() call fills all the places in a single pass, so a "%1" inside a file name or
    // parameter line stays as it is; chained calls would replace it.
    return QStringLiteral("%1: plugin instance \"%2\" removed from the configuration (file %3, parameter lines %4); %5")
        .arg(reason, record.nameInstance, record.plugin, quotedLines(record.arguments),
             backup.isEmpty() ? QStringLiteral("no copy of the previous configuration could be kept")
                              : QStringLiteral("the previous configuration is kept in %1").arg(backup));
}

void PluginStartPass::remove(const PluginA &record, const QString &reason)
{
    SetupConfiguration *configuration = SystemSettings();
    // The file on disk still holds the configuration as it was before the
    // pass; a damaged one has been copied already.
    if (m_removed.isEmpty())
        m_backup = configuration->isDamaged() ? configuration->keepDamagedCopy()
                                              : PrivateFile::backup(configuration->settingsPath());
    configuration->RemovePlugin(record.nameInstance, record.plugin);
    // Appended only after the emptiness test above, which is what limits the copy to the first
    // removal.
    m_removed << record.nameInstance;
    tarn::reportError(removalText(reason, record, m_backup), lcPass());
}

QList<PluginStartPass::Instance> PluginStartPass::run()
{
    SetupConfiguration *configuration = SystemSettings();
    // A damaged records file is copied before the save below rewrites it.
    if (configuration->isDamaged()) {
        configuration->keepDamagedCopy();
        tarn::reportError(configuration->damageText() + QStringLiteral("; ") + configuration->copyText(), lcPass());
    }
    QList<Instance> started;
    const QList<PluginA> records = configuration->values();
    for (const PluginA &record : records) {
        // A file that does not exist is not readable either, so it ends here, before a loader is
        // made for it.
        if (!QFileInfo(record.plugin).isReadable()) {
            remove(record, QStringLiteral("Cannot read file %1").arg(record.plugin));
            continue;
        }
        auto *loader =
            new PluginLoader(record.nameInstance, record.plugin, MemoryHeap::toZentVArray(record.arguments), m_parent);
        // The same test as the load dialog's: a library whose root object is
        // no plugin of this platform does not load either.
        if (!loader->loadPlugin()) {
            const QString text = QStringLiteral("Cannot be loaded file %1, could be wrong version").arg(record.plugin);
            if (reportUnloadable)
                reportUnloadable(text);
            else
                qCWarning(lcPass).noquote() << text;
            qCWarning(lcPass).noquote() << loader->notPluginReason();
            // The loader is not started and stays with its parent.
            remove(record, text);
            continue;
        }
        loader->StartInstance();
        // Appended whether or not the start succeeded; a caller has to ask running() to tell the
        // two apart.
        started.append(Instance{loader, loader->pluginInterface()});
        if (!started.last().running())
            qCWarning(lcPass).noquote() << QStringLiteral("plugin instance \"%1\" (file %2) did not start")
                                               .arg(record.nameInstance, record.plugin);
    }
    // Runs even when nothing was removed. The result is not needed here: a failed save is already
    // reported, and the started instances are returned all the same.
    saveConfiguration();
    return started;
}

bool PluginStartPass::saveConfiguration()
{
    SetupConfiguration *configuration = SystemSettings();
    if (configuration->SavePlugin())
        return true;
    tarn::reportError(notSavedText(configuration->settingsPath()), lcPass());
    return false;
}

QString PluginStartPass::notSavedText(const QString &file)
{
    return QStringLiteral("The plugin configuration could not be saved to %1; the file keeps its previous content")
        .arg(file);
}
