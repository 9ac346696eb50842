#pragma once
// The linker: joins the intermediate files of the control-language compiler
// into one program file for the interpreter.
//
// Pass 2 reads every input, builds the records and gives global data, labels,
// notifiers and instructions their absolute addresses; the link checks join
// the records and the header, data and labels are written. Pass 3 resolves
// the operands of every instruction and appends the instruction records.
//
// A Linker object owns the state of its run; run() starts every run from a
// clean state, so one process (a test) can link any number of times. The
// diagnostic count NumberErrors and the output failure flag (qutil.h) are
// shared with the record readers and are set back to zero by run() as well;
// two runs must therefore not overlap. Runs in the calling thread.
#include "attachlinks.h"
#include "dataglobal.h"
#include "qutil.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdio>

class Linker
{
public:
    // The command line: "-o" names the output ("tl.o" by default), every
    // other plain argument is an input, linked in the order given.
    struct CommandLine {
        QString output = QStringLiteral("tl.o");
        QStringList inputs;
    };
    static CommandLine readCommandLine(const QStringList &arguments);

    // One whole run on the arguments (program name excluded): the program
    // file written, the diagnostics reported; returns the exit status (1 when
    // the output cannot be created or any error was reported, else 0).
    int run(const QStringList &arguments);
    int run(const CommandLine &commandLine);

    // Reads one intermediate file and hands every block to the pass
    // function: ProcessCommandPass2 (pass 1) or ProcessCommandPass3 (pass 2).
    void readFile(const QString &fileName, int pass);
    void ProcessCommandPass2(QList<QString> &chunk);
    void ProcessCommandPass3(QList<QString> chunk);
    // Resolves one instruction block and writes its record to fp.
    void BuildInstruction(const TLCC_BLOCK &block, FILE *fp, int ABS_InstructionAddress, int LocalVectionIndex,
                          QList<AddressGlobal> &AddressGlobalVector, QList<DataGlobal> &DataGlobalVector);

    // The link checks, in the order a run calls them.
    void checkOccurrences();
    void LocalDataAttachment();
    void AttachPDSLinks();
    void AttachNotifiers();

    // The tables after a run (or after the steps a test called).
    const QList<DataGlobal> &dataGlobals() const { return DataGlobalVector; }
    const QList<DataLocal> &homelessLocals() const { return DataLocalVector; }
    const QList<AddressGlobal> &labels() const { return AddressGlobalVector; }
    const QList<NotifierLinks> &notifiers() const { return NotifierLinksVector; }
    const QList<AttachLinks> &attachments() const { return AttachLinksVector; }
    int procedureCount() const { return NbrAddressMarkers; }
    int entryAddress() const { return MainInitAddress; }

    // Forgets every table and counter of an earlier run, NumberErrors included.
    void reset();

private:
    void forEachBlock(const QByteArray &content, int pass);
    void buildLookups();
    void writeHeader(FILE *fp);

    QList<DataGlobal> DataGlobalVector;
    QList<DataLocal> DataLocalVector;
    QList<AddressGlobal> AddressGlobalVector;
    QList<NotifierLinks> NotifierLinksVector;
    QList<AttachLinks> AttachLinksVector;
    int ABS_DataAddress = 0;
    int ABS_InstructionAddress = 0;
    int Pass2ABS_DataAddress = 0;
    int Pass2ABS_InstructionAddress = 0;
    int NbrAddressMarkers = 0;
    int MainInitAddress = -1;
    int LocalVectionIndex = -1;
    FILE *OutFile = nullptr;

    // Look-up tables built after the checks: the first record of each name.
    QHash<QString, int> firstDataOfLabel;
    QHash<QString, int> firstAddressOfLabel;
    QVector<QHash<QString, int>> firstLocalOfLabel; // per entry of AddressGlobalVector

    // Contents of the inputs, read once in pass 2 so that pass 3 sees the same text.
    QHash<QString, QByteArray> inputContents;
    // Blocks of a known kind read in pass 2, over all inputs.
    int recordsRead = 0;
};
