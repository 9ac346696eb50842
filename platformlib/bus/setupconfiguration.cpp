#include "setupconfiguration.h"
#include "checkedsettings.h"
#include "definitions.h"
#include "privatefile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QtDebug>


Q_LOGGING_CATEGORY(lcPluginSettings, "tarn.settings.plugins")

namespace {
const QString groupKey = QStringLiteral("Plugins");
const QString instanceKey = QStringLiteral("instance");
const QString pluginKey = QStringLiteral("plugin");
const QString argumentsKey = QStringLiteral("arguments");
const QString lineKey = QStringLiteral("line");
const QString sizeKey = QStringLiteral("size");

// What the text of a settings file shows.
struct TextCheck
{
    QString damage;    // the first fault of the text; empty when none
    int lastRecord = 0; // the record of a last line that is cut short
};

bool isDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A stored count: digits only; -1 for anything else.
int countOf(const QString &text)
{
    bool ok = false;
    const int count = text.trimmed().toInt(&ok);
    return ok && isDigits(text.trimmed()) ? count : -1;
}

// The number of a record key ("3\plugin", "3/plugin") of the group
// "Plugins"; 0 for any other key.
int recordOfKey(const QByteArray &key)
{
    int end = 0;
    while (end < key.size() && key.at(end) >= '0' && key.at(end) <= '9')
        ++end;
    if (end == 0 || end == key.size() || (key.at(end) != '\\' && key.at(end) != '/'))
        return 0;
    return key.left(end).toInt();
}

// The text of an INI file as QSettings reads it: lines end at a line end
// outside double quotes; a backslash takes the next character with it. A
// file that QSettings wrote is text in which every line is a group header,
// a key with "=" or blank, and whose last line ends with a line end.
TextCheck checkText(const QByteArray &bytes)
{
    TextCheck check;
    int pos = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int lineNumber = 1;
    for (int i = pos; i < bytes.size(); ++i) {
        const uchar c = uchar(bytes.at(i));
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            check.damage = QStringLiteral("it holds bytes that are no text, on line %1")
                               .arg(bytes.left(i).count('\n') + 1);
            return check;
        }
    }
    QByteArray section;
    while (pos < bytes.size()) {
        const int start = pos;
        bool inQuotes = false;
        int equals = -1;
        while (pos < bytes.size()) {
            const char c = bytes.at(pos);
            if (c == '\\') {
                pos += 2;
                continue;
            }
            if (c == '"')
                inQuotes = !inQuotes;
            else if (c == '=' && !inQuotes && equals < 0)
                equals = pos;
            else if ((c == '\n' || c == '\r') && !inQuotes)
                break;
            ++pos;
        }
        pos = qMin(pos, bytes.size());
        const QByteArray line = bytes.mid(start, pos - start).trimmed();
        const int number = lineNumber;
        lineNumber += bytes.mid(start, pos - start).count('\n');
        if (pos == bytes.size() && !line.isEmpty()) {
            // The last line has no line end: whatever it holds may be cut.
            check.damage = QStringLiteral("its last line is cut short: it has no line end");
            if (section == "Plugins")
                check.lastRecord = recordOfKey(bytes.mid(start, (equals < 0 ? pos : equals) - start).trimmed());
            return check;
        }
        if (pos < bytes.size()) {
            if (bytes.at(pos) == '\n')
                ++lineNumber;
            ++pos;
        }
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            const int close = line.indexOf(']');
            if (close < 0) {
                check.damage = QStringLiteral("line %1 starts a group but has no \"]\"").arg(number);
                return check;
            }
            section = line.mid(1, close - 1);
            continue;
        }
        if (equals < 0) {
            check.damage = QStringLiteral("line %1 is neither a group, a key nor a comment").arg(number);
            return check;
        }
    }
    return check;
}

// The keys of one stored record, as found in the group "Plugins". Its
// "instance" key is written before its "plugin" key: a record cut short lacks
// its plugin key, and one without an instance key is the unnamed instance.
struct StoredRecord
{
    bool plugin = false;
    QString lineCount; // "arguments/size"; null when absent
    QList<int> lines;  // the numbers of "arguments/<n>/line"
};

// Why the stored record number is incomplete; empty when it is complete.
QString incompleteRecord(int number, const StoredRecord &record)
{
    if (!record.plugin)
        return QStringLiteral("record %1 has no \"plugin\" key").arg(number);
    if (record.lineCount.isNull()) {
        if (!record.lines.isEmpty())
            return QStringLiteral("record %1 has parameter lines but no count of them").arg(number);
        return QString();
    }
    const int count = countOf(record.lineCount);
    if (count < 0)
        return QStringLiteral("the parameter line count of record %1 is no count").arg(number);
    for (int line = 1; line <= count; ++line) {
        if (!record.lines.contains(line))
            return QStringLiteral("parameter line %1 of %2 of record %3 is missing").arg(line).arg(count).arg(number);
    }
    for (int line : record.lines) {
        if (line > count)
            return QStringLiteral("parameter line %1 of record %2 lies beyond its count %3")
                .arg(line)
                .arg(number)
                .arg(count);
    }
    return QString();
}
} // namespace

SetupConfiguration::SetupConfiguration(const QString &settingsPath) : m_settingsPath(settingsPath)
{
    if (!m_settingsPath.isEmpty())
        read();
}

void SetupConfiguration::read()
{
    QFile file(m_settingsPath);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcPluginSettings) << "SetupConfiguration: cannot read" << m_settingsPath;
        return;
    }
    const TextCheck text = checkText(file.readAll());
    file.close();
    QString damage = text.damage;

    QSettings settings(m_settingsPath, QSettings::IniFormat);
    // QSettings tells a format error only the first time a process reads
    // the file; the text check above does not depend on it.
    if (damage.isEmpty() && settings.status() == QSettings::FormatError)
        damage = QStringLiteral("it is not in the INI format");

    settings.beginGroup(groupKey);
    QMap<int, StoredRecord> stored;
    QString count;
    for (const QString &key : settings.allKeys()) {
        const QStringList parts = key.split(QLatin1Char('/'));
        if (parts.size() == 1 && parts.at(0) == sizeKey) {
            count = settings.value(key).toString();
            continue;
        }
        if (!isDigits(parts.at(0)) || parts.at(0).toInt() <= 0 || parts.size() < 2)
            continue;
        StoredRecord &record = stored[parts.at(0).toInt()];
        if (parts.size() == 2 && parts.at(1) == pluginKey)
            record.plugin = true;
        else if (parts.size() == 3 && parts.at(1) == argumentsKey && parts.at(2) == sizeKey)
            record.lineCount = settings.value(key).toString();
        else if (parts.size() == 4 && parts.at(1) == argumentsKey && isDigits(parts.at(2)) && parts.at(3) == lineKey
                 && parts.at(2).toInt() > 0)
            record.lines << parts.at(2).toInt();
    }

    // The count and the records it names.
    QString structure;
    const int records = countOf(count);
    if (count.isNull()) {
        if (!stored.isEmpty())
            structure = QStringLiteral("the group \"Plugins\" holds records but no record count");
    } else if (records < 0) {
        structure = QStringLiteral("the record count of the group \"Plugins\" is no count");
    } else {
        for (int number = 1; number <= records && structure.isEmpty(); ++number) {
            if (!stored.contains(number))
                structure = QStringLiteral("record %1 of %2 is missing").arg(number).arg(records);
        }
        if (structure.isEmpty() && !stored.isEmpty() && stored.lastKey() > records)
            structure = QStringLiteral("record %1 lies beyond the record count %2").arg(stored.lastKey()).arg(records);
    }
    // Every complete record is taken, in the order of the stored numbers;
    // the record of a last line that is cut short is not complete.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        QString incomplete = incompleteRecord(it.key(), it.value());
        if (incomplete.isEmpty() && it.key() == text.lastRecord)
            incomplete = QStringLiteral("the last line, of record %1, is cut short").arg(it.key());
        if (!incomplete.isEmpty()) {
            if (structure.isEmpty())
                structure = incomplete;
            continue;
        }
        const QString prefix = QString::number(it.key()) + QLatin1Char('/');
        PluginA record;
        record.nameInstance = settings.value(prefix + instanceKey).toString();
        record.plugin = settings.value(prefix + pluginKey).toString();
        for (int line = 1; line <= it.value().lines.size(); ++line)
            record.arguments.append(settings.value(prefix + argumentsKey + QLatin1Char('/') + QString::number(line)
                                                   + QLatin1Char('/') + lineKey)
                                        .toString());
        if (contains(record.nameInstance))
            qCWarning(lcPluginSettings) << "SetupConfiguration: second record of instance" << record.nameInstance
                                        << "ignored";
        else
            insert(record.nameInstance, record);
    }
    settings.endGroup();

    if (damage.isEmpty())
        damage = structure;
    // Those who read the records tell it (the host's start-up pass, ostrelconf).
    m_damage = damage;
}

QString SetupConfiguration::damageText() const
{
    return QStringLiteral("The plugin records file %1 is damaged (%2); %3 complete %4 could be read from it")
        .arg(m_settingsPath, m_damage)
        .arg(size())
        .arg(size() == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

QString SetupConfiguration::keepDamagedCopy()
{
    if (isDamaged() && m_copy.isEmpty())
        m_copy = PrivateFile::backup(m_settingsPath);
    return m_copy;
}

QString SetupConfiguration::copyText() const
{
    if (m_copy.isEmpty())
        return QStringLiteral("no copy of the damaged file could be kept, so it is not rewritten");
    return QStringLiteral("the damaged file is kept in %1").arg(m_copy);
}

bool SetupConfiguration::AddPlugin(QString instanceName, QString file, QStringList arguments)
{
    if (contains(instanceName))
        return false;
    insert(instanceName, PluginA{instanceName, file, arguments});
    return true;
}

void SetupConfiguration::RemovePlugin(QString instanceName, QString file)
{
    Q_UNUSED(file)
    remove(instanceName);
}

bool SetupConfiguration::SavePlugin()
{
    if (m_settingsPath.isEmpty())
        return false;
    // A damaged file is rewritten only once a copy of it is kept.
    if (isDamaged() && keepDamagedCopy().isEmpty()) {
        qCWarning(lcPluginSettings) << "SetupConfiguration: no copy of the damaged file" << m_settingsPath
                                    << "could be kept; it is not rewritten";
        return false;
    }
    // Checked: a save that fails (a full disk) keeps the file as it was.
    tarn::CheckedSettings settings(m_settingsPath);
    settings.remove(groupKey);
    settings.beginWriteArray(groupKey, size());
    int i = 0;
    for (const PluginA &record : *this) {
        settings.setArrayIndex(i++);
        settings.setValue(instanceKey, record.nameInstance);
        settings.setValue(pluginKey, record.plugin);
        settings.beginWriteArray(argumentsKey, record.arguments.size());
        for (int j = 0; j < record.arguments.size(); ++j) {
            settings.setArrayIndex(j);
            settings.setValue(lineKey, record.arguments.at(j));
        }
        settings.endArray();
    }
    settings.endArray();
    if (!settings.save()) {
        qCWarning(lcPluginSettings).noquote() << "SetupConfiguration: cannot write" << m_settingsPath << settings.errorString();
        return false;
    }
    return true;
}

bool SetupConfiguration::ClearSave()
{
    clear();
    return SavePlugin();
}

SetupConfiguration *SystemSettings()
{
    static SetupConfiguration *configuration =
        new SetupConfiguration(Definitions::GetApplicationPath(Definitions::GetApplicationName()));
    return configuration;
}
