// qTLcc: compiles Tolv sources into one intermediate file for the linker.
#include "zentglobal.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString optcode = QStringLiteral("optcode");

void printHelp()
{
    qDebug() << "--help  -h Help menu";
    qDebug() << "-o  Output File";
    qDebug() << "-I  Include Directory";
    qDebug() << "Example:   qTLcc -I/usr/local/include/tolv -oScanner.p1 Scanner.tlv";
}

// Options are told apart by their leading characters; a value glued to its
// option is taken whatever its length, else the next plain argument is.
void classifyArguments(const QStringList &args, QString &outputName)
{
    bool expectingInclude = false;
    bool expectingObject = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg.startsWith(QLatin1Char('-'))) {
            if (arg.startsWith(QLatin1String("-o"))) {
                const QString name = arg.mid(2);
                if (name.isEmpty())
                    expectingObject = true;
                else
                    outputName = name;
            } else if (arg.startsWith(QLatin1String("-I"))) {
                const QString dir = arg.mid(2);
                if (dir.isEmpty())
                    expectingInclude = true;
                else
                    includePaths << dir;
            } else if (arg.startsWith(QLatin1String("--help")) || arg.startsWith(QLatin1String("-h"))) {
                printHelp();
            }
            continue;
        }
        if (expectingInclude) {
            includePaths << arg;
            expectingInclude = false;
        } else if (expectingObject) {
            outputName = arg;
            expectingObject = false;
        } else {
            files << arg;
        }
    }
}

// The output must never take the place of a file that was read.
bool outputIsAnInput()
{
    const QString target = QFileInfo(ofile.fileName()).canonicalFilePath();
    if (target.isEmpty())
        return false;
    if (filesRead.contains(target))
        return true;
    for (const QString &source : qAsConst(files)) {
        if (QFileInfo(source).canonicalFilePath() == target)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    QString outputName = QDir::currentPath() + QStringLiteral("/qTLcc.p1");
    classifyArguments(app.arguments(), outputName);
    ofile.setFileName(outputName);

    if (!ofile.open())
        Error(-1, optcode, QStringLiteral("E000 cannot open tmp file ") + ofile.fileName());

    initOpCodes();

    for (const QString &source : qAsConst(files)) {
        fileOpenPassOne(0, QStringLiteral("args[]"), source);
        ListDefine(source);
    }

    int status = 0;
    if (ofile.isOpen()) {
        if (outputIsAnInput()) {
            ofile.cancel();
            Error(-1, optcode, QStringLiteral("E002 output file is a source file ") + ofile.fileName());
        } else if (!ofile.commit()) {
            // Every write and the final flush are checked: the older file of
            // that name stays as it was.
            Error(-1, optcode, QStringLiteral("E001 cannot write ") + ofile.fileName());
            status = 1;
        }
    }

    qDebug() << NumberErrors << " Errors Pass 1" << "\n";
    return status;
}
