// The end-to-end corpus: every case folder holds control-language sources,
// the intermediate files the compiler must make of them, the link order with
// the expected exit status and diagnostic lines, and the expected program
// file (expected.hex, packed by testsupport/linkcorpus/pack.py).
#include "childprocess.h"
#include "tempdir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

// A file that cannot be opened reads as empty, the same as an empty file, so callers that need
// content check for it themselves.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Expectation {
    QStringList inputs;
    int status = -1;
    QStringList errors;
};

// Both prefixes, "inputs " and "status ", are 7 characters long, hence mid(7). A line with neither
// prefix is taken as an expected diagnostic, and their order is kept. Without a status line the
// status stays -1.
Expectation readExpectation(const QString &folder)
{
    Expectation e;
    const QStringList lines = QString::fromUtf8(readAll(folder + "/link.txt")).split('\n', Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        if (line.startsWith("inputs "))
            e.inputs = line.mid(7).split(' ', Qt::SkipEmptyParts);
        else if (line.startsWith("status "))
            e.status = line.mid(7).toInt();
        else
            e.errors.append(line);
    }
    return e;
}

// Diagnostics are recognised by "error;" anywhere in the line, so the linker's progress lines drop
// out. The quotes are removed only as a pair, which lets link.txt hold the bare text.
QStringList errorLines(const QString &standardError)
{
    QStringList result;
    for (QString line : standardError.split('\n')) {
        if (!line.contains("error;"))
            continue;
        if (line.startsWith('"') && line.endsWith('"'))
            line = line.mid(1, line.size() - 2);
        result.append(line);
    }
    return result;
}

} // namespace

class TestLinkCorpus : public QObject
{
    Q_OBJECT

private slots:
    void link_data();
    void link();
    // Both tests run over the same case folders.
    void compileAndLink_data() { link_data(); }
    void compileAndLink();

private:
    void linkAndCompare(const QString &folder, const QString &workDir);
};

void TestLinkCorpus::link_data()
{
    QTest::addColumn<QString>("folder");
    const QDir corpus(QStringLiteral(QTLCO_CORPUS_DIR));
    const QStringList cases = corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    // A wrong corpus path gives an empty list; it fails here rather than leaving the tests without
    // rows.
    QVERIFY(!cases.isEmpty());
    for (const QString &name : cases)
        QTest::newRow(qPrintable(name)) << corpus.filePath(name);
}

// A failed check in here returns only from this helper, so both tests call it as their last step.
void TestLinkCorpus::linkAndCompare(const QString &folder, const QString &workDir)
{
    const Expectation expected = readExpectation(folder);
    QVERIFY(!expected.inputs.isEmpty());
    QString err;
    const int status = tarntest::runProgram(tarntest::ChildProcess::binary("qTLco"),
                                            QStringList{"-oout.co"} + expected.inputs, nullptr, &err, 30000,
                                            workDir);
    // Compared before the status, so that a failure shows the differing diagnostics and not just a
    // number.
    QCOMPARE(errorLines(err), expected.errors);
    QCOMPARE(status, expected.status);
    const QByteArray program = readAll(workDir + "/out.co");
    const QByteArray golden = QByteArray::fromHex(readAll(folder + "/expected.hex"));
    // A missing or empty expected.hex would otherwise match a missing out.co, as both read as
    // empty.
    QVERIFY(!golden.isEmpty());
    QCOMPARE(program.toHex(' '), golden.toHex(' '));
}

// The golden intermediate files linked as they stand.
void TestLinkCorpus::link()
{
    QFETCH(QString, folder);
    tarntest::TempDir dir;
    for (const QString &input : readExpectation(folder).inputs)
        QVERIFY(QFile::copy(folder + "/" + input, dir.filePath(input)));
    linkAndCompare(folder, dir.path());
}

// The sources compiled, each into its own intermediate file, then linked.
void TestLinkCorpus::compileAndLink()
{
    QFETCH(QString, folder);
    // Only sources are copied to the work folder, never the golden intermediate files. Each input
    // named in link.txt must therefore be made by the compiler here, or the link does not find it.
    const QString compiler = tarntest::ChildProcess::binary("qTLcc");
    if (!QFileInfo(compiler).isExecutable())
        QSKIP("the compiler qTLcc is not built");
    tarntest::TempDir dir;
    const QStringList sources = QDir(folder).entryList({"*.tlv"}, QDir::Files, QDir::Name);
    for (const QString &source : sources) {
        QVERIFY(QFile::copy(folder + "/" + source, dir.filePath(source)));
        // Only the last suffix is replaced: a.b.tlv gives a.b.p1.
        const QString p1 = QFileInfo(source).completeBaseName() + ".p1";
        QString err;
        QCOMPARE(tarntest::runProgram(compiler, {"-o" + p1, source}, nullptr, &err, 30000, dir.path()), 0);
        QCOMPARE(errorLines(err), QStringList());
        // Checked before linking, so a compiler difference is reported as such and not as a
        // differing program file.
        QCOMPARE(QString::fromUtf8(readAll(dir.filePath(p1))), QString::fromUtf8(readAll(folder + "/" + p1)));
    }
    linkAndCompare(folder, dir.path());
}

QTEST_GUILESS_MAIN(TestLinkCorpus)
#include "tst_linkcorpus.moc"
