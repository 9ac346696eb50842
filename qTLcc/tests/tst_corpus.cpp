// Golden files: each folder under corpus/ holds sources, "args" (one
// argument per line), and the expected "expected.p1" and "expected.stderr".
#include "compilerrun.h"
#include "tempdir.h"

#include <QtTest>

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void golden_data();
    void golden();
};

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // The marker text keeps an unreadable expectation from comparing equal to an empty output,
    // which plain empty bytes would do.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

} // namespace

void TestCorpus::golden_data()
{
    QTest::addColumn<QString>("folder");
    const QDir corpus(QStringLiteral(QTLCC_CORPUS_DIR));
    const QStringList cases = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // An empty corpus would add no rows, and no case would be compared.
    QVERIFY(!cases.isEmpty());
    for (const QString &name : cases)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

void TestCorpus::golden()
{
    QFETCH(QString, folder);
    tarntest::TempDir dir;
    const QDir source(folder);
    const QStringList names = source.entryList(QDir::Files);
    for (const QString &name : names) {
        // The expectation files and the argument list stay out of the working folder; subfolders
        // are not copied, because entryList asks for files only.
        if (!name.startsWith(QLatin1String("expected.")) && name != QLatin1String("args"))
            dir.write(name, readAll(source.filePath(name)));
    }
    const QStringList arguments = QString::fromUtf8(readAll(source.filePath("args")))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const CompilerRun run = runCompiler(dir.path(), arguments);
    // Zero is required even when expected.stderr holds compile errors, so those show up only in
    // the byte comparison below.
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, readAll(source.filePath("expected.p1")));
    QCOMPARE(run.standardError, readAll(source.filePath("expected.stderr")));
}

QTEST_GUILESS_MAIN(TestCorpus)
#include "tst_corpus.moc"
