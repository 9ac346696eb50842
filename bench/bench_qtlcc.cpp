// Times qTLcc (found next to this program) on generated sources of 25k, 50k
// and 100k instructions and prints the times and the growth per doubling.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// A mix of the statements a real program holds: defines, data, procedures,
// labels and instructions with folded operands.
QByteArray generate(int instructions)
{
    QByteArray s = "#define SIZE 16\n#define GAIN 1.5*2\n";
    int written = 0;
    // Only the statements inside the procedures count towards the total, not the data, label or
    // ENDPROC lines. At 20 per procedure, 25000 instructions make 1250 procedures.
    for (int proc = 0; written < instructions; ++proc) {
        const QByteArray p = QByteArray::number(proc);
        s += "@G" + p + " FLOAT [SIZE] 0.5, 1.5\n";
        s += "$proc" + p + " START\n";
        s += "@L" + p + " INT [1] 2*3\n";
        for (int i = 0; i < 20 && written < instructions; ++i, ++written) {
            switch (i % 4) {
            case 0: s += "    mov @L" + p + ", (SIZE+" + QByteArray::number(i) + ")*2 // step\n"; break;
            // The remainder keeps the index inside the SIZE of 16 elements: i = 17 addresses
            // element 1.
            case 1: s += "    add @G" + p + "[" + QByteArray::number(i % 16) + "], GAIN\n"; break;
            case 2: s += "    ifl @L" + p + ", 0x10, $proc" + p + "\n"; break;
            default: s += "    PRINT \"value \" + \"of\", @G" + p + "\n"; break;
            }
        }
        s += "ENDPROC\n";
    }
    return s;
}

double compileMs(const QString &compiler, const QString &dir)
{
    // The fastest of three rounds is kept, as other load on the machine can only lengthen a round.
    // The start value is larger than any real time, so the first round replaces it.
    double best = 1e300;
    for (int round = 0; round < 3; ++round) {
        QProcess p;
        p.setWorkingDirectory(dir);
        QElapsedTimer t;
        // Started before the process, so the time includes launching the compiler as well as its
        // work.
        t.start();
        p.start(compiler, {QStringLiteral("-obench.p1"), QStringLiteral("bench.tlv")});
        p.waitForFinished(600000);
        best = qMin(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString compiler = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qTLcc"));
    QTextStream out(stdout);
    double previous = 0;
    for (int n : {25000, 50000, 100000}) {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("bench.tlv")));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(generate(n));
        // Closing flushes the buffered source to disk, so the compiler reads the whole of it.
        f.close();
        const double ms = compileMs(compiler, dir.path());
        out << n << " instructions: " << QString::number(ms, 'f', 1) << " ms";
        // The first size has nothing to compare with. After that, 200 ms followed by 410 ms prints
        // x2.05; a value near 2 means the time grows in line with the source.
        if (previous > 0)
            out << " (x" << QString::number(ms / previous, 'f', 2) << " for twice the source)";
        out << '\n';
        out.flush();
        previous = ms;
    }
    return 0;
}
