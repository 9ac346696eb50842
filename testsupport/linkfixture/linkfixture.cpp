/*
 * Runs qTLco as a child process in a folder of its own and collects the outcome in a LinkRun. link
 * writes the inputs, starts the program there and reads exit state, messages, output and folder
 * listing into memory, as the folder object is local to the call. linkOne is the short form for a
 * single input, and errorLines picks the errors out of the messages.
 */
#include "linkfixture.h"

#include "childprocess.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>

namespace linktest {

// '|' separates lines and a leading '.' stands for five blanks: "A|.B" becomes "A" and "     B",
// both ended by a line feed.
QByteArray p1(const QString &compact)
{
    QByteArray out;
    const QStringList lines = compact.split(QLatin1Char('|'));
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1Char('.')))
            out += "     " + line.mid(1).toUtf8();
        else
            out += line.toUtf8();
        out += '\n';
    }
    return out;
}

QStringList LinkRun::errorLines() const
{
    QStringList result;
    const QStringList lines = standardError.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("error;")))
            continue;
        QString l = line;
        // Takes off a pair of enclosing quotes, so a quoted message compares equal to a bare one.
        if (l.startsWith(QLatin1Char('"')) && l.endsWith(QLatin1Char('"')))
            l = l.mid(1, l.size() - 2);
        result.append(l);
    }
    return result;
}

LinkRun link(const QList<QPair<QString, QByteArray>> &inputs, const QStringList &arguments,
             const QString &outputName)
{
    tarntest::TempDir dir;
    for (const auto &input : inputs)
        dir.write(input.first, input.second);
    tarntest::ChildProcess child;
    child.setWorkingDirectory(dir.path());
    LinkRun run;
    if (!child.start(tarntest::ChildProcess::binary(QStringLiteral("qTLco")), arguments)
        || !child.waitForFinished(60000)) {
        // A failed start and a run longer than 60 seconds are both reported as a crash, with the
        // other results left at their initial values.
        run.crashed = true;
        return run;
    }
    run.exitCode = child.exitCode();
    run.crashed = child.exitStatus() != QProcess::NormalExit;
    run.standardError = child.standardError();
    QFile program(dir.filePath(outputName));
    // Kept apart from the content, so that an empty output file differs from a missing one.
    run.programExists = program.exists();
    if (program.open(QIODevice::ReadOnly))
        run.program = program.readAll();
    // Sorted by name for comparison with a fixed list; the inputs are in it too.
    run.files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    return run;
}

LinkRun linkOne(const QByteArray &input)
{
    return link({{QStringLiteral("t.p1"), input}}, {QStringLiteral("-oout.co"), QStringLiteral("t.p1")});
}

// Sixteen bytes to a line, so a difference between two dumps shows in one place: 20 bytes give a
// line of 16 and one of 4.
QByteArray hexDump(const QByteArray &bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes.size(); i += 16)
        out += bytes.mid(i, 16).toHex(' ') + '\n';
    return out;
}

} // namespace linktest
