/*
 * Starts the compiler as a child process and gathers its exit code, standard error and output file
 * in one CompilerRun. A single source is written to disk first and then takes the same path. The
 * three builders at the end produce the exact bytes that tests compare with standard error, so
 * their format must match the compiler's.
 */
#include "compilerrun.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>

CompilerRun runCompiler(const QString &dir, const QStringList &arguments, const QString &outputName)
{
    CompilerRun run;
    tarntest::ChildProcess child;
    child.setWorkingDirectory(dir);
    if (!child.start(tarntest::ChildProcess::binary(QStringLiteral("qTLcc")), arguments))
        return run;
    if (!child.waitForFinished(60000))
        return run;
    // -3 marks an abnormal end, while the early returns above leave -1 for a failed start or a
    // timeout.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -3;
    // The program writes its lines in the locale's encoding; this gives the bytes back.
    run.standardError = child.standardError().toLocal8Bit();
    QFile out(QDir(dir).filePath(outputName));
    run.outputExists = out.exists();
    if (out.open(QIODevice::ReadOnly))
        run.output = out.readAll();
    return run;
}

CompilerRun compileSource(const QString &dir, const QByteArray &source, const QString &name)
{
    QFile f(QDir(dir).filePath(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(source);
    f.close();
    return runCompiler(dir, {name});
}

QByteArray errorLine(int line, const QString &file, const QString &text)
{
    return "\"compiler error;" + QByteArray::number(line) + ';' + file.toUtf8() + ';' + text.toUtf8()
           + "\"\n";
}

QByteArray warningLine(int line, const QString &file, const QString &text)
{
    return "\"compiler warning;" + QByteArray::number(line) + ';' + file.toUtf8() + ';'
           + text.toUtf8() + "\"\n";
}

QByteArray summary(int errors)
{
    return QByteArray::number(errors) + "  Errors Pass 1 \n\n";
}
