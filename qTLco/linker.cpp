// The linker's passes, link checks and program-file writing (linker.h).
#include "linker.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Indices of the records of each name, in table order.
template <typename T, typename KeyOf>
QHash<QString, QVector<int>> groupBy(const QList<T> &table, KeyOf key)
{
    // Walking the table from front to back leaves the indices of each group in ascending order.
    QHash<QString, QVector<int>> groups;
    for (int i = 0; i < table.size(); ++i)
        groups[key(table.at(i))].append(i);
    return groups;
}

// What the first operand of an instruction must be; BuildInstruction applies it only when there is
// an operand.
enum FirstOperandRule { NoOperandRule, AddressFirst, DataFirst, UnknownOpcode };

FirstOperandRule ruleOfOpcode(int op)
{
    switch (op) {
    case 10: case 11: case 904:
        return AddressFirst;
    case 12: case 13: case 1001: case 1002:
        return NoOperandRule;
    case 600: case 800: case 801: case 1200:
        return DataFirst;
    default:
        break;
    }
    // The ranges include both ends: 105 requires data first, while 106 is in no range and comes
    // out as unknown.
    if ((op >= 100 && op <= 105) || (op >= 300 && op <= 304) || (op >= 400 && op <= 419)
        || (op >= 700 && op <= 703) || (op >= 900 && op <= 903) || (op >= 1100 && op <= 1111))
        return DataFirst;
    return UnknownOpcode;
}

// An operand with every byte of its value field set, the unused ones zero.
template <typename V>
I_CODE makeOperand(INSTRUCT_TP kind, V value)
{
    I_CODE code;
    // BuildInstruction writes operands to the file as raw memory, so bytes left unset would put
    // arbitrary content there.
    std::memset(&code, 0, sizeof code);
    code.WhatAmi = kind;
    // The field is chosen at compile time: only a double goes into d_constant, while integers go
    // into i_constant.
    if constexpr (std::is_same<V, double>::value)
        code.d_constant = value;
    else
        code.i_constant = value;
    return code;
}

bool isDigit(QChar c)
{
    // Accepts ASCII digits only, whereas QChar::isDigit would also take digits of other scripts.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Reports the pairs (i, j), i < j, of records with the same name, in the
// order i, then j, at the later record.
template <typename T, typename KeyOf, typename Report>
void reportPairs(const QList<T> &table, KeyOf key, Report report)
{
    // Three records of one name at 0, 1 and 2 give the pairs (0,1), (0,2) and (1,2), so record 2
    // is reported twice. Grouping first avoids comparing the whole table with itself.
    const QHash<QString, QVector<int>> groups = groupBy(table, key);
    for (int i = 0; i < table.size(); ++i) {
        const QVector<int> &same = groups[key(table.at(i))];
        for (int j : same) {
            if (j > i)
                report(table.at(j));
        }
    }
}

void writeHeaderPair(FILE *fp, REC_TAG tag, qint32 value)
{
    writeTag(fp, tag);
    // The value is a qint32 parameter, so each header entry has a four-byte value whatever type
    // the caller counted in.
    writeBytes(fp, &value, sizeof value);
}

} // namespace

Linker::CommandLine Linker::readCommandLine(const QStringList &arguments)
{
    CommandLine cl;
    bool outputAwaited = false;
    for (const QString &arg : arguments) {
        // A plain argument is an input unless a preceding -o still waits for its name. Both "-o
        // prog" and "-oprog" set the output, and a later one replaces an earlier one.
        if (!arg.startsWith(QLatin1Char('-'))) {
            if (outputAwaited) {
                cl.output = arg;
                outputAwaited = false;
            } else {
                cl.inputs.append(arg);
            }
            continue;
        }
        const int at = arg.indexOf(QLatin1String("-o"));
        if (at < 0)
            continue;
        const QString rest = arg.mid(at + 2);
        // Fewer than two characters after -o do not count as a name, so the next plain argument is
        // taken instead.
        if (rest.size() >= 2)
            cl.output = rest;
        else
            outputAwaited = true;
    }
    return cl;
}

void Linker::reset()
{
    // Everything from an earlier run is dropped, since the passes append to these tables and count
    // on from these values.
    DataGlobalVector.clear();
    DataLocalVector.clear();
    AddressGlobalVector.clear();
    NotifierLinksVector.clear();
    AttachLinksVector.clear();
    ABS_DataAddress = 0;
    ABS_InstructionAddress = 0;
    Pass2ABS_DataAddress = 0;
    Pass2ABS_InstructionAddress = 0;
    NbrAddressMarkers = 0;
    // Stays -1 in the written header when no label contains "$main".
    MainInitAddress = -1;
    // -1 means that no procedure is open, so "@" operands are looked up among the global data
    // only.
    LocalVectionIndex = -1;
    OutFile = nullptr;
    firstDataOfLabel.clear();
    firstAddressOfLabel.clear();
    firstLocalOfLabel.clear();
    inputContents.clear();
    recordsRead = 0;
    NumberErrors = 0;
    resetOutputState();
}

int Linker::run(const QStringList &arguments)
{
    return run(readCommandLine(arguments));
}

int Linker::run(const CommandLine &cl)
{
    reset();
    qDebug() << "Object Set" << cl.output;

    // The output is opened before any input is read, so a failure here returns without touching
    // the tables.
    ProgramFile program;
    if (!program.open(cl.output)) {
        qDebug() << "Error Cannot open " << cl.output;
        return 1;
    }
    // The stream is borrowed from the local program object, so the pointer is cleared again before
    // this method ends.
    OutFile = program.stream();

    for (const QString &input : cl.inputs)
        readFile(input, 1);
    // The totals of the first pass are kept for the header. The counters then restart at 0 because
    // the second pass numbers the instructions again.
    Pass2ABS_DataAddress = ABS_DataAddress;
    Pass2ABS_InstructionAddress = ABS_InstructionAddress;
    ABS_DataAddress = 0;
    ABS_InstructionAddress = 0;

    // The order matters. Duplicates are checked first because LocalDataAttachment empties
    // DataLocalVector of the data it places. The look-ups come last because that step also sorts
    // the private data whose positions they store.
    checkOccurrences();
    LocalDataAttachment();
    AttachPDSLinks();
    AttachNotifiers();
    buildLookups();

    // The header needs the procedure count from LocalDataAttachment, and the data records need the
    // links made above, so writing starts only here.
    writeHeader(OutFile);
    for (const DataGlobal &datum : qAsConst(DataGlobalVector))
        datum.WriteAssemble(OutFile, &AttachLinksVector);
    for (const AddressGlobal &label : qAsConst(AddressGlobalVector))
        label.WriteAssemble(OutFile);

    // The inputs must come in the same order as in the first pass, or the instructions would not
    // land on the addresses given to the labels.
    for (const QString &input : cl.inputs)
        readFile(input, 2);

    OutFile = nullptr;
    // The file is committed even when errors were reported; the return value of 1 tells the caller
    // about them.
    if (!program.commit())
        Error(0, cl.output, QStringLiteral("E151: program file cannot be written"));
    qDebug() << NumberErrors << " Errors Pass 2";
    return NumberErrors != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- the passes

void Linker::ProcessCommandPass2(QList<QString> &chunk)
{
    const TLCC_BLOCK block(chunk);
    // Counts recognised blocks only; readFile uses the count to detect an input without a single
    // record.
    if (block.getType() != NONE)
        ++recordsRead;
    switch (block.getType()) {
    case DATA_LOCAL:
        DataLocalVector.append(DataLocal(block));
        break;
    case DATA_GLOBAL:
        // The address is taken before the counter moves, so the first datum gets 0. Each datum
        // uses one address, whatever its length.
        DataGlobalVector.append(DataGlobal(block, ABS_DataAddress));
        ++ABS_DataAddress;
        break;
    case NOTIFY:
        // A notifier takes the address of the next instruction without using one up.
        NotifierLinksVector.append(NotifierLinks(block, ABS_InstructionAddress));
        break;
    case ADDRESS: {
        // A label marks the instruction that follows it: after five instructions, at addresses 0
        // to 4, it gets 5.
        const AddressGlobal label(block, ABS_InstructionAddress);
        // With several matching labels the last one read wins.
        if (label.isMain())
            MainInitAddress = label.get_globalAddress();
        AddressGlobalVector.append(label);
        break;
    }
    case INSTRUCTIONS:
        ++ABS_InstructionAddress;
        break;
    case ATTACH:
        AttachLinksVector.append(AttachLinks(block));
        break;
    default:
        break;
    }
}





// The parameters carry the names of members and hide them, so the body works on what the caller
// passes. The record is written even after an error, which keeps the instructions in the file in
// step with the addresses of the first pass.
void Linker::BuildInstruction(const TLCC_BLOCK &block, FILE *fp, int ABS_InstructionAddress, int LocalVectionIndex,
                              QList<AddressGlobal> &AddressGlobalVector, QList<DataGlobal> &DataGlobalVector)
{
    const QStringList head = headerTokens(block);
    // Header fields 1 to 4 are relative address, source line, opcode and file name.
    const qint32 relAddress = getElement(head, 1).toInt();
    const qint32 lineNumber = getElement(head, 2).toInt();
    const qint32 opCode = getElement(head, 3).toInt();
    const QString fileName = getElement(head, 4);
    const QString instructionName = block.getLine(1);
    checkNameLength(fileName, lineNumber, fileName);

    QVector<I_CODE> operands;
    for (int i = 2; i < block.nbrLine(); ++i) {
        QString text = block.getLine(i);
        // This also removes the indent, so the first character decides what kind of operand it is.
        text.remove(QLatin1Char(' '));
        const QChar first = text.isEmpty() ? QChar() : text.at(0);
        if (first == QLatin1Char('[')) {
            // The bracket becomes a marker operand, and the closing one leaves nothing. "@a", "[",
            // "3", "]" thus gives three operands: the address of @a, the marker with -1, and the
            // constant 3.
            operands.append(makeOperand(NEXT_INSTRUCT_IS_INDEX, -1));
            continue;
        }
        if (first == QLatin1Char(']'))
            continue;
        if (first == QLatin1Char('.') || first == QLatin1Char('-') || isDigit(first)) {
            // A decimal point selects the floating form. The value passes through float before it
            // is widened, so 0.1 is stored as the float nearest to it, about 0.100000001.
            if (text.contains(QLatin1Char('.')))
                operands.append(makeOperand(INSTRUCT_DCONSTANT, static_cast<double>(text.toFloat())));
            else
                operands.append(makeOperand(INSTRUCT_ICONSTANT, qint32(text.toInt())));
            continue;
        }
        if (first == QLatin1Char('$')) {
            const auto it = firstAddressOfLabel.constFind(text);
            if (it != firstAddressOfLabel.constEnd()) {
                operands.append(makeOperand(INSTRUCT_ADDRESS_INDEX,
                                            AddressGlobalVector.at(it.value()).get_globalAddress()));
                continue;
            }
        } else if (first == QLatin1Char('@')) {
            // Private data of the open procedure are searched first, so they hide a global datum
            // of the same name.
            if (LocalVectionIndex >= 0 && LocalVectionIndex < firstLocalOfLabel.size()) {
                const QHash<QString, int> &locals = firstLocalOfLabel.at(LocalVectionIndex);
                const auto it = locals.constFind(text);
                if (it != locals.constEnd()) {
                    const DataLocal &local = AddressGlobalVector.at(LocalVectionIndex).localData().at(it.value());
                    // The operand holds the frame position for private data, but the absolute
                    // address for global data.
                    operands.append(makeOperand(INSTRUCT_LOCAL_DATA_INDEX, local.get_localDataAddress()));
                    continue;
                }
            }
            const auto it = firstDataOfLabel.constFind(text);
            if (it != firstDataOfLabel.constEnd()) {
                operands.append(makeOperand(INSTRUCT_GLOBAL_DATA_INDEX,
                                            DataGlobalVector.at(it.value()).get_globalAddress()));
                continue;
            }
        }
        // Reached by text that fits none of the forms above, an empty line included, and by "$" or
        // "@" names that were not found.
        Error(lineNumber, fileName,
              QStringLiteral("Un-known argument for (") + text + QStringLiteral(")") + instructionName);
        operands.append(makeOperand(ERROR_INSTRUCT, -1));
        // The remaining operands are not read; the record ends with the error operand.
        break;
    }

    // Without operands there is no check at all, not even for an unknown opcode.
    if (!operands.isEmpty()) {
        // Only the first operand is checked. If it was the one that failed above, its
        // ERROR_INSTRUCT kind also breaks the address and data rules and gives a second message.
        const qint32 kind = operands.first().WhatAmi;
        switch (ruleOfOpcode(opCode)) {
        case AddressFirst:
            if (kind != INSTRUCT_ADDRESS_INDEX)
                Error(lineNumber, fileName, QStringLiteral("First Argument Must be address ") + instructionName);
            break;
        case DataFirst:
            if (kind != INSTRUCT_LOCAL_DATA_INDEX && kind != INSTRUCT_GLOBAL_DATA_INDEX)
                Error(lineNumber, fileName, QStringLiteral("First Argument Must be data access ") + instructionName);
            break;
        case UnknownOpcode:
            Error(lineNumber, fileName, QStringLiteral("First Argument unknown") + instructionName);
            break;
        case NoOperandRule:
            break;
        }
    }

    const QByteArray file = nameBytes(fileName);
    INSTUCTION_SET rec;
    rec.OpCode = opCode;
    rec.AbsAddress = ABS_InstructionAddress;
    rec.RelAddress = relAddress;
    rec.LineNumber = lineNumber;
    rec.FileNameLength = file.size();
    rec.NbrOperations = operands.size();
    writeTag(fp, TAG_INSTRUCTION);
    writeBytes(fp, &rec, sizeof rec);
    writeTexts(fp, {file});
    // A QVector is contiguous, so all operands go out in one write; NbrOperations in the record
    // tells how many there are.
    writeBytes(fp, operands.constData(), sizeof(I_CODE) * static_cast<size_t>(operands.size()));
}

void Linker::ProcessCommandPass3(QList<QString> chunk)
{
    const TLCC_BLOCK block(chunk);
    switch (block.getType()) {
    case ADDRESS: {
        if (block.nbrLine() < 3)
            break;
        QString label = block.getLine(1);
        QString start = block.getLine(2);
        label.remove(QLatin1Char(' '));
        start.remove(QLatin1Char(' '));
        if (start.contains(QLatin1String("START"), Qt::CaseInsensitive)) {
            const auto it = firstAddressOfLabel.constFind(label);
            // Opens the procedure: the index selects both its label record and its table of
            // private names. When a name occurs twice, the first record is used.
            if (it != firstAddressOfLabel.constEnd())
                LocalVectionIndex = it.value();
        }
        break;
    }
    case INSTRUCTIONS:
        BuildInstruction(block, OutFile, ABS_InstructionAddress, LocalVectionIndex, AddressGlobalVector,
                         DataGlobalVector);
        // Advances once for each instruction block, exactly as in the first pass, so label
        // addresses stay valid.
        ++ABS_InstructionAddress;
        break;
    case ENDPROC:
        // Operands after this point no longer see the private data of the procedure.
        LocalVectionIndex = -1;
        break;
    default:
        break;
    }
}

// Hands every block of text to the pass function.
void Linker::forEachBlock(const QByteArray &content, int pass)
{
    QList<QString> chunk;
    // Passes on the lines collected so far and starts afresh; it does nothing before the first
    // line.
    auto hand = [&]() {
        if (chunk.isEmpty())
            return;
        if (pass == 1)
            ProcessCommandPass2(chunk);
        else
            ProcessCommandPass3(chunk);
        chunk.clear();
    };
    int pos = 0;
    const int size = content.size();
    while (pos < size) {
        int end = content.indexOf('\n', pos);
        // The last line may lack its newline.
        if (end < 0)
            end = size;
        QByteArray line = content.mid(pos, end - pos);
        pos = end + 1;
        line.replace('\r', QByteArray());
        // A line without a leading space closes the block before it and becomes the first line of
        // the next. A header with two indented lines thus arrives as one block of three. The empty
        // test comes first because at(0) needs a character.
        if (line.isEmpty() || line.at(0) != ' ')
            hand();
        chunk.append(QString::fromUtf8(line));
    }
    // No header follows the last block, so it has to be handed over here.
    hand();
}

void Linker::readFile(const QString &fileName, int pass)
{
    if (pass == 1) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug() << "Error No File " << fileName;
            Error(0, fileName, QStringLiteral("E150: input file cannot be opened"));
            return;
        }
        const QByteArray content = file.readAll();
        // The content is kept so that the second pass reads the same bytes, even if the file on
        // disk changes in between.
        inputContents.insert(fileName, content);
        const int before = recordsRead;
        forEachBlock(content, pass);
        // A source file given by mistake, or the empty file the compiler
        // leaves for a missing source, would link into an empty program.
        if (recordsRead == before)
            Error(0, fileName, QStringLiteral("E152: input file holds no record of the intermediate format"));
        return;
    }
    const auto it = inputContents.constFind(fileName);
    // Content is missing only when the first pass could not open the file and reported E150, so no
    // second error is raised.
    if (it == inputContents.constEnd()) {
        qDebug() << "Error No File " << fileName;
        return;
    }
    forEachBlock(it.value(), pass);
}

// ----------------------------------------------------------- the link checks


void Linker::checkOccurrences()
{
    reportPairs(DataGlobalVector, [](const DataGlobal &d) { return d.get_symbolicLabel(); },
                [](const DataGlobal &d) {
                    Error(d.get_lineNumber(), d.get_fileName(), QStringLiteral("E107: Duplicated Data Global"));
                });

    // Private data are equal within one procedure by label or by frame position.
    const auto byLabel = groupBy(DataLocalVector, [](const DataLocal &d) {
        // The newline keeps procedure and label apart, so "ab" with "c" cannot give the same key
        // as "a" with "bc". Names come from single lines and contain no newline.
        return d.get_localToFunction() + QLatin1Char('\n') + d.get_symbolicLabel();
    });
    const auto byPosition = groupBy(DataLocalVector, [](const DataLocal &d) {
        return d.get_localToFunction() + QLatin1Char('\n') + QString::number(d.get_localDataAddress());
    });
    for (int i = 0; i < DataLocalVector.size(); ++i) {
        const DataLocal &d = DataLocalVector.at(i);
        QVector<int> later;
        for (int j : byLabel.value(d.get_localToFunction() + QLatin1Char('\n') + d.get_symbolicLabel()))
            if (j > i)
                later.append(j);
        for (int j : byPosition.value(d.get_localToFunction() + QLatin1Char('\n')
                                      + QString::number(d.get_localDataAddress())))
            if (j > i)
                later.append(j);
        // A pair that agrees in both label and position appears in both groups. With 2 from the
        // first and 1, 2 from the second, the list becomes 1, 2, and each pair is reported once.
        std::sort(later.begin(), later.end());
        later.erase(std::unique(later.begin(), later.end()), later.end());
        for (int j : later) {
            const DataLocal &dj = DataLocalVector.at(j);
            Error(dj.get_lineNumber(), dj.get_fileName(), QStringLiteral("E106: Duplicated Data Local"));
        }
    }

    reportPairs(AddressGlobalVector, [](const AddressGlobal &a) { return a.get_symbolicLabel(); },
                [](const AddressGlobal &a) {
                    Error(a.get_lineNumber(), a.get_fileName(),
                          QStringLiteral("E108: Duplicated Address Label ") + a.get_symbolicLabel());
                });
}

void Linker::LocalDataAttachment()
{
    QHash<QString, QVector<int>> procedures;
    for (int i = 0; i < AddressGlobalVector.size(); ++i) {
        // Only procedure starts can own private data; other labels are left out here.
        if (AddressGlobalVector.at(i).get_HasAttachments())
            procedures[AddressGlobalVector.at(i).get_symbolicLabel()].append(i);
    }
    QList<DataLocal> homeless;
    for (const DataLocal &local : qAsConst(DataLocalVector)) {
        const QVector<int> homes = procedures.value(local.get_localToFunction());
        if (homes.isEmpty()) {
            homeless.append(local);
            continue;
        }
        // If several procedure starts share a name, each gets its own copy of the datum.
        for (int home : homes)
            AddressGlobalVector[home].localData().append(local);
    }
    // From here on the vector holds only the data without a home, which the loop at the end
    // reports.
    DataLocalVector = homeless;
    NbrAddressMarkers = 0;
    for (AddressGlobal &label : AddressGlobalVector) {
        QList<DataLocal> &locals = label.localData();
        // Within one label the procedure is the same, so this sorts by frame position; a stable
        // sort keeps the order of arrival for equal positions.
        std::stable_sort(locals.begin(), locals.end());
        // Counts only procedures that have private data, not each procedure start.
        if (label.get_HasAttachments() && !locals.isEmpty())
            ++NbrAddressMarkers;
    }
    for (const DataLocal &local : qAsConst(DataLocalVector))
        Error(local.get_lineNumber(), local.get_fileName(), QStringLiteral("E120: Local Data Without a home"));
}

void Linker::AttachPDSLinks()
{
    QHash<QString, int> firstAttachment;
    // Walking backwards lets insert overwrite, so the lowest index remains: for attachments at 4
    // and 1 the map ends with 1. A second attachment to the same label is therefore never linked
    // and ends in E132.
    for (int i = AttachLinksVector.size() - 1; i >= 0; --i)
        firstAttachment.insert(AttachLinksVector.at(i).get_symbolicLinkToLabel(), i);
    for (DataGlobal &datum : DataGlobalVector) {
        const auto it = firstAttachment.constFind(datum.get_symbolicLabel());
        if (it == firstAttachment.constEnd())
            continue;
        AttachLinks &link = AttachLinksVector[it.value()];
        if (link.isResolved())
            continue; // taken by an earlier datum of the same name (reported E107)
        // Both values are widened to 64 bits so that their sum cannot overflow.
        const qint64 first = link.get_firstArticle();
        const qint64 count = link.get_nbrArticles();
        // For a datum of length 10, a PO range with first 4 and count 6 ends at 10 and is
        // accepted, while first 5 ends at 11 and gives E133. The same SN range passes, since only
        // its count of 6 is compared with the length.
        if (count < 1) {
            Error(link.get_lineNumber(), link.get_fileName(), QStringLiteral("E130: pds link is 0 length"));
        } else if (datum.get_length() < count) {
            Error(link.get_lineNumber(), link.get_fileName(),
                  QStringLiteral("E131: pds links size too large for data length"));
        } else if (first < 0 || (link.get_is_po() && first + count > datum.get_length())) {
            // An SN range lands at the datum's element 0, so the datum needs
            // only its count (E131); a PO range is written from its first
            // element on.
            Error(link.get_lineNumber(), link.get_fileName(),
                  QStringLiteral("E133: pds link range outside data length"));
        } else {
            datum.addPdsAttachLinks(it.value());
            link.setResolved(true);
        }
    }
    for (const AttachLinks &link : qAsConst(AttachLinksVector)) {
        // A link refused above is still unresolved, so it is reported here a second time, as E132.
        if (!link.isResolved())
            Error(link.get_lineNumber(), link.get_fileName(),
                  QStringLiteral("E132: pds links without a home ") + link.get_symbolicLinkToLabel());
    }
}

void Linker::AttachNotifiers()
{
    const auto dataOfLabel = groupBy(DataGlobalVector, [](const DataGlobal &d) { return d.get_symbolicLabel(); });
    for (NotifierLinks &notifier : NotifierLinksVector) {
        // Unlike an attachment, a notifier is added to each datum of its name, and one datum can
        // collect several notifiers.
        for (int i : dataOfLabel.value(notifier.get_symbolicLinkToLabel())) {
            DataGlobalVector[i].addNotifier(notifier.get_globalAddress());
            notifier.setResolved(true);
        }
        if (!notifier.isResolved())
            Error(notifier.get_lineNumber(), notifier.get_fileName(),
                  QStringLiteral("E140: Notifier without a home"));
    }
}

// First record of each name, for the operand look-ups of pass 3.
void Linker::buildLookups()
{
    // Inserting from the back leaves the first record of each name in the map, as in
    // AttachPDSLinks.
    for (int i = DataGlobalVector.size() - 1; i >= 0; --i)
        firstDataOfLabel.insert(DataGlobalVector.at(i).get_symbolicLabel(), i);
    for (int i = AddressGlobalVector.size() - 1; i >= 0; --i)
        firstAddressOfLabel.insert(AddressGlobalVector.at(i).get_symbolicLabel(), i);
    // One table for each label, at the same index as in AddressGlobalVector, so LocalVectionIndex
    // serves both.
    firstLocalOfLabel.resize(AddressGlobalVector.size());
    for (int i = 0; i < AddressGlobalVector.size(); ++i) {
        const QList<DataLocal> &locals = AddressGlobalVector.at(i).localData();
        for (int k = locals.size() - 1; k >= 0; --k)
            firstLocalOfLabel[i].insert(locals.at(k).get_symbolicLabel(), k);
    }
}


void Linker::writeHeader(FILE *fp)
{
    // Both address totals are those saved after the first pass, as the running counters are back
    // at 0 by now.
    writeHeaderPair(fp, TAG_NBR_GLOBAL_DATA, Pass2ABS_DataAddress);
    writeHeaderPair(fp, TAG_NBR_PROCEDURES, NbrAddressMarkers);
    writeHeaderPair(fp, TAG_NBR_ADDRESSES, AddressGlobalVector.size());
    writeHeaderPair(fp, TAG_NBR_NOTIFIERS, NotifierLinksVector.size());
    writeHeaderPair(fp, TAG_NBR_ATTACHMENTS, AttachLinksVector.size());
    writeHeaderPair(fp, TAG_NBR_INSTRUCTIONS, Pass2ABS_InstructionAddress);
    writeHeaderPair(fp, TAG_MAIN_ADDRESS, MainInitAddress);
}
