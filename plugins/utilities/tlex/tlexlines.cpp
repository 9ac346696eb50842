/*
 * Sorts parameter lines by their key and reads link lists into program paths. kindOf and
 * asksForDebugger both test the text keyOf returns, so "TLEX=/x/TOLVLST" is a program line
 * whatever its path holds. isSetting combines these tests into one answer.
 */
#include "tlexlines.h"
#include "parameterlines.h"

#include <QFile>

namespace tlexlines {

QString keyOf(const QString &line)
{
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? line : line.left(equals);
}

Kind kindOf(const QString &line)
{
    const QString key = keyOf(line).toUpper();
    // Tested first, so a key that holds both words counts as a program.
    if (key.contains(QLatin1String("TLEX")))
        return Kind::Program;
    if (key.contains(QLatin1String("TOLVLST")))
        return Kind::List;
    return Kind::Other;
}

bool asksForDebugger(const QString &line)
{
    const QString key = keyOf(line);
    return key.contains(QLatin1String("--debug")) || key.contains(QLatin1String("-d"));
}

bool pathOf(const QString &line, QString *path)
{
    const tarn::ParameterLine parameter(line);
    if (!parameter.hasValue())
        return false;
    *path = parameter.value();
    return true;
}

bool isSetting(const QString &line)
{
    QString path;
    // A program or list line needs its "=", while a debugger request counts without one.
    return (kindOf(line) != Kind::Other && pathOf(line, &path)) || asksForDebugger(line);
}

QStringList readLinkList(const QString &listFile, QStringList *faults)
{
    QStringList paths;
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (faults)
            *faults << QStringLiteral("link list %1 not read: %2").arg(listFile, list.errorString());
        return paths;
    }
    while (!list.atEnd()) {
        QString path = QString::fromUtf8(list.readLine());
        path.remove(QLatin1Char('\n'));
        path.remove(QLatin1Char('\r'));
        // Opened only as a probe and closed again; an empty path fails here and is dropped without
        // a fault.
        QFile program(path);
        if (!program.open(QIODevice::ReadOnly | QIODevice::Text)) {
            if (faults && !path.isEmpty())
                *faults << QStringLiteral("program %1 of link list %2 not read: %3")
                               .arg(path, listFile, program.errorString());
            continue;
        }
        program.close();
        paths << path;
    }
    return paths;
}

} // namespace tlexlines
