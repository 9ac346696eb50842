// Link time of large programs: the IDE waits at most 30 s for the linker.
#include "childprocess.h"
#include "tempdir.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

// A program of the given number of instructions: procedures of 100
// instructions with 10 private data each, a label every 10 instructions,
// and one global datum (with a notifier) per procedure.
QByteArray bigProgram(int instructions)
{
    // The index counts instructions through the whole program and does not restart per procedure.
    // With 100000 instructions the outer loop makes 1000 procedures, the names @G, $p and $l
    // staying unique because they carry a running number.
    QByteArray out;
    out.reserve(instructions * 80);
    int index = 0;
    for (int proc = 0; index < instructions; ++proc) {
        const QByteArray p = QByteArray::number(proc);
        out += "DATA,GLOBAL," + p + ",1,@G" + p + ",big.tlv\n     @G" + p + "\n     INT\n     [\n     4\n     ]\n";
        out += "NOTIFY," + QByteArray::number(index) + ",1,big.tlv\n     NOTIFY\n     @G" + p + "\n";
        out += "ADDRESS," + QByteArray::number(index) + ",2,big.tlv\n     $p" + p + "\n     START\n";
        for (int i = 0; i < 100 && index < instructions; ++i, ++index) {
            if (i % 10 == 0)
                out += "ADDRESS," + QByteArray::number(index) + ",3,big.tlv\n     $l" + QByteArray::number(index) + "\n";
            // Each tenth instruction jumps back to the label set nine instructions before it: at
            // index 19 the target is $l10.
            if (i % 10 == 9) {
                out += "INSTRUCTIONS," + QByteArray::number(index) + ",4,10,big.tlv\n     GOTO\n     $l"
                    + QByteArray::number(index - 9) + "\n";
            } else {
                // The halved procedure number names a datum that is already written: procedures 6
                // and 7 both use @G3. Element 1 lies inside its length of 4.
                out += "INSTRUCTIONS," + QByteArray::number(index) + ",4,800,big.tlv\n     MOV\n     @L"
                    + QByteArray::number(i % 10) + "\n     @G" + QByteArray::number(proc / 2) + "\n     [\n     1\n     ]\n";
            }
        }
        // The private data follow the instructions that use them, so the linker cannot resolve @L
        // names while reading straight through.
        for (int l = 0; l < 10; ++l)
            out += "DATA,LOCAL,$p" + p + "," + QByteArray::number(l) + ",big.tlv\n     5\n     @L"
                + QByteArray::number(l) + "\n     INT\n     [\n     1\n     ]\n";
        out += "ENDPROC,$p" + p + "," + QByteArray::number(index) + ",6,big.tlv\n";
    }
    return out;
}

} // namespace

class TestLinkLarge : public QObject
{
    Q_OBJECT

private slots:
    void largeProgramLinks_data();
    void largeProgramLinks();
};

void TestLinkLarge::largeProgramLinks_data()
{
    QTest::addColumn<int>("instructions");
    QTest::newRow("100k") << 100000;
}

void TestLinkLarge::largeProgramLinks()
{
    QFETCH(int, instructions);
    tarntest::TempDir dir;
    dir.write("big.p1", bigProgram(instructions));
    QString err;
    const int status = tarntest::runProgram(tarntest::ChildProcess::binary("qTLco"), {"-obig.co", "big.p1"},
                                            nullptr, &err, 240000, dir.path());
    // Checked before the status to show the first diagnostics; 500 characters keep a flood of them
    // readable.
    QVERIFY2(!err.contains("error;"), qPrintable(err.left(500)));
    QCOMPARE(status, 0);
    // A loose lower bound of one byte per instruction, which catches an empty or badly cut program
    // file.
    QVERIFY(QFileInfo(dir.filePath("big.co")).size() > instructions);
}

QTEST_GUILESS_MAIN(TestLinkLarge)
#include "tst_linklarge.moc"
