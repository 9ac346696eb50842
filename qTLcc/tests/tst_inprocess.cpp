// The compiler driven in-process through its library: runs in a row, each
// started with resetCompilerState(), give the corpus's expected intermediate
// files byte for byte whatever an earlier run left behind (open
// conditionals, defines, an open procedure, an unfinished output).
#include "zentglobal.h"

#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Compiled {
    QByteArray output;
    int errors = -1;
};

// What qTLcc's main does, in this process, in dir: sources in order, "-o"
// names the output.
Compiled compileHere(const QString &dir, const QStringList &arguments)
{
    resetCompilerState();
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir);
    QString outputName = QDir(dir).filePath(QStringLiteral("qTLcc.p1"));
    for (const QString &arg : arguments) {
        if (arg.startsWith(QLatin1String("-o")))
            outputName = QDir(dir).filePath(arg.mid(2));
        else if (!arg.startsWith(QLatin1Char('-')))
            files << arg;
    }
    ofile.setFileName(outputName);
    ofile.open();
    initOpCodes();
    for (const QString &source : qAsConst(files)) {
        fileOpenPassOne(0, QStringLiteral("args[]"), source);
        ListDefine(source);
    }
    ofile.commit();
    QDir::setCurrent(previous);
    Compiled result;
    result.output = readAll(outputName);
    result.errors = NumberErrors;
    return result;
}

} // namespace

class TestInProcess : public QObject
{
    Q_OBJECT

private slots:
    void runsInARowStartClean();
};

void TestInProcess::runsInARowStartClean()
{
    const QDir corpus(QStringLiteral(QTLCC_CORPUS_DIR));
    const QStringList cases = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QVERIFY(cases.size() >= 3);

    tarntest::TempDir dir;
    // A run that stops in the middle of everything: a define of a name the
    // corpus undefines, a false conditional and a procedure left open, and
    // its output never committed.
    dir.write(QStringLiteral("dirty.tlv"), "#define GONE 1\n#ifdef NOTHING\n");
    dir.write(QStringLiteral("proc.tlv"), "$p START\n");
    for (int round = 0; round < 2; ++round) {
        resetCompilerState();
        ofile.setFileName(dir.filePath(QStringLiteral("dirty.p1")));
        ofile.open();
        initOpCodes();
        QDir::setCurrent(dir.path());
        fileOpenPassOne(0, QStringLiteral("args[]"), QStringLiteral("proc.tlv"));
        fileOpenPassOne(0, QStringLiteral("args[]"), QStringLiteral("dirty.tlv"));
        QVERIFY(!defines.isEmpty());
        QCOMPARE(OK_ProcessLine, 0);

        for (const QString &name : cases) {
            const QDir source(corpus.filePath(name));
            tarntest::TempDir work;
            for (const QString &file : source.entryList(QDir::Files)) {
                if (!file.startsWith(QLatin1String("expected.")) && file != QLatin1String("args"))
                    work.write(file, readAll(source.filePath(file)));
            }
            const QStringList arguments = QString::fromUtf8(readAll(source.filePath(QStringLiteral("args"))))
                                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            const Compiled run = compileHere(work.path(), arguments);
            QVERIFY2(run.output == readAll(source.filePath(QStringLiteral("expected.p1"))), qPrintable(name));
            const QByteArray diagnostics = "\n" + readAll(source.filePath(QStringLiteral("expected.stderr")));
            QVERIFY2(diagnostics.contains("\n" + QByteArray::number(run.errors) + "  Errors Pass 1"), qPrintable(name));
        }
    }
}

QTEST_GUILESS_MAIN(TestInProcess)
#include "tst_inprocess.moc"
