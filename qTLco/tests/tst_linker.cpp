// The linker driven in-process through its library: one Linker object runs
// several links in a row, each from a clean state, and the link checks can
// be called step by step and their tables looked at.
#include "linker.h"
#include "linkfixture.h"
#include "tempdir.h"

#include <QFile>
#include <QtTest>

using namespace linktest;

namespace {

// The diagnostic lines written while the object lives, without their quotes.
class Diagnostics
{
public:
    Diagnostics()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&Diagnostics::handle);
    }
    ~Diagnostics() { qInstallMessageHandler(m_previous); }
    QStringList lines() const { return s_lines; }
    void clear() { s_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtCriticalMsg)
            return;
        QString line = text;
        if (line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
            line = line.mid(1, line.size() - 2);
        s_lines.append(line);
    }
    static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList Diagnostics::s_lines;

QString err(int line, const QString &text) { return QStringLiteral("linker error;%1;t.tlv;%2").arg(line).arg(text); }

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLinker : public QObject
{
    Q_OBJECT

private slots:
    void runsInARowStartClean();
    void localDataFindTheirProcedure();
    void commandLine();
};

void TestLinker::runsInARowStartClean()
{
    tarntest::TempDir dir;
    // A datum and a label given twice: E107 and E108, the link fails.
    const QString broken = dir.write(QStringLiteral("broken.p1"),
                                     p1("DATA,GLOBAL,0,1,@A,t.tlv|.@A|.INT|.[|.1|.]|DATA,GLOBAL,0,2,@A,t.tlv|.@A|.INT|.[|.1|.]|"
                                        "ADDRESS,0,3,t.tlv|.$a|ADDRESS,0,4,t.tlv|.$a"));
    // One datum with a value and a procedure using it: a clean link.
    const QString clean = dir.write(QStringLiteral("clean.p1"),
                                    p1("DATA,GLOBAL,0,1,@A,t.tlv|.@A|.INT|.[|.1|.]|.7|ADDRESS,0,2,t.tlv|.$main|.START|"
                                       "INSTRUCTIONS,0,3,800,t.tlv|.MOV|.@A|.5|ENDPROC,$main,0,4,t.tlv"));
    const Pack expected = Pack()
                              .header(1, 0, 1, 0, 0, 1, 0)
                              .global(10, 0, 0, 1, 2, 1, "@A", "t.tlv", 0).i32(7).names()
                              .label(0, 0, 2, "$main", "t.tlv", 0)
                              .instruction(800, 0, 0, 3, "t.tlv", 2)
                              .operand(101, 0)
                              .operand(103, 5);

    Linker linker;
    Diagnostics diagnostics;
    QCOMPARE(linker.run(QStringList{QStringLiteral("-o") + dir.filePath("a.co"), broken}), 1);
    QCOMPARE(diagnostics.lines(),
             (QStringList{err(2, "E107: Duplicated Data Global"), err(4, "E108: Duplicated Address Label $a")}));
    QCOMPARE(NumberErrors, 2);
    QCOMPARE(linker.dataGlobals().size(), 2);

    // The same object again: nothing of the failed run is left, the tables,
    // addresses and error count start over.
    for (int round = 0; round < 2; ++round) {
        diagnostics.clear();
        const QString out = dir.filePath(QStringLiteral("b%1.co").arg(round));
        QCOMPARE(linker.run(QStringList{QStringLiteral("-o") + out, clean}), 0);
        QCOMPARE(diagnostics.lines(), QStringList());
        QCOMPARE(NumberErrors, 0);
        QCOMPARE(linker.dataGlobals().size(), 1);
        QCOMPARE(linker.entryAddress(), 0);
        const QByteArray program = readAll(out);
        QVERIFY2(program == expected.data(),
                 ("got\n" + hexDump(program) + "expected\n" + hexDump(expected)).constData());
    }
}

void TestLinker::localDataFindTheirProcedure()
{
    // Pass 2 and the checks called one by one: private data go to the
    // procedure of their name, sorted by frame position; one whose procedure
    // does not exist is reported and kept apart.
    tarntest::TempDir dir;
    const QString input = dir.write(QStringLiteral("t.p1"),
                                    p1("ADDRESS,0,1,t.tlv|.$p|.START|DATA,LOCAL,$p,1,t.tlv|.2|.@Y|.INT|.[|.1|.]|"
                                       "DATA,LOCAL,$p,0,t.tlv|.3|.@X|.INT|.[|.1|.]|ENDPROC,$p,0,4,t.tlv|"
                                       "DATA,LOCAL,$q,0,t.tlv|.5|.@Z|.INT|.[|.1|.]"));
    Linker linker;
    linker.reset();
    Diagnostics diagnostics;
    linker.readFile(input, 1);
    linker.checkOccurrences();
    QCOMPARE(diagnostics.lines(), QStringList());
    linker.LocalDataAttachment();
    QCOMPARE(diagnostics.lines(), QStringList{err(5, "E120: Local Data Without a home")});
    QCOMPARE(linker.procedureCount(), 1);
    QCOMPARE(linker.labels().size(), 1);
    const QList<DataLocal> locals = linker.labels().at(0).localData();
    QCOMPARE(locals.size(), 2);
    QCOMPARE(locals.at(0).get_symbolicLabel(), QStringLiteral("@X"));
    QCOMPARE(locals.at(1).get_symbolicLabel(), QStringLiteral("@Y"));
    QCOMPARE(linker.homelessLocals().size(), 1);
    QCOMPARE(linker.homelessLocals().at(0).get_symbolicLabel(), QStringLiteral("@Z"));
}

void TestLinker::commandLine()
{
    struct Row {
        QStringList arguments;
        QString output;
        QStringList inputs;
    };
    const Row rows[] = {
        {{}, "tl.o", {}},
        {{"-oout.co", "a.p1", "b.p1"}, "out.co", {"a.p1", "b.p1"}},
        {{"a.p1", "-o"}, "tl.o", {"a.p1"}},
        {{"-ox", "a.p1", "b.p1"}, "a.p1", {"b.p1"}},
        {{"-o", "-v", "out.co", "a.p1"}, "out.co", {"a.p1"}},
    };
    for (const Row &row : rows) {
        const Linker::CommandLine cl = Linker::readCommandLine(row.arguments);
        QCOMPARE(cl.output, row.output);
        QCOMPARE(cl.inputs, row.inputs);
    }
}

QTEST_GUILESS_MAIN(TestLinker)
#include "tst_linker.moc"
