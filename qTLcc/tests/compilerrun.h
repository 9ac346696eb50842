#pragma once
// Runs the built compiler on files in a folder and keeps what it produced.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct CompilerRun
{
    int exitCode = -1;
    QByteArray standardError;
    QByteArray output; // the intermediate file, empty when there is none
    bool outputExists = false;
};

// Runs qTLcc with arguments in dir and reads dir/outputName afterwards.
CompilerRun runCompiler(const QString &dir, const QStringList &arguments,
                        const QString &outputName = QStringLiteral("qTLcc.p1"));

// Writes one source and compiles it alone: "qTLcc name".
CompilerRun compileSource(const QString &dir, const QByteArray &source,
                          const QString &name = QStringLiteral("t.tlv"));

// The standard-error bytes of one diagnostic line and of the summary.
QByteArray errorLine(int line, const QString &file, const QString &text);
QByteArray warningLine(int line, const QString &file, const QString &text);
QByteArray summary(int errors);
