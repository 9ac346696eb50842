/*
 * Parses blocks of the intermediate file into global data, private data and address labels, and
 * writes them as binary records. The constructors check the lines in order, report the first
 * structural error and mark a datum resolved only when its type and length or text were read.
 * Between parsing and writing, the linker adds notifier addresses, attachment indices and private
 * data. Private data have no tag of their own: they go out right behind the label that owns them,
 * so the label's count must match what follows.
 */
#include "dataglobal.h"

#include "attachlinks.h"

#include <vector>

namespace {

// A null second word means the entry has just one; findType skips it.
struct TypeWord {
    const char *words[2];
    quint8 code;
    bool rules;
};

// The first entry one of whose words occurs in line (any letter case), or null.
const TypeWord *findType(const QString &line, const std::vector<TypeWord> &order)
{
    const QString t = line.trimmed();
    // Table order decides, not the position in the line: "SHORT INT" gives ATYPE_SHORT because
    // that entry comes before INT. Words match as substrings, so "INTEGER" counts as INT.
    for (const TypeWord &w : order) {
        for (const char *word : w.words) {
            if (word && t.contains(QLatin1String(word), Qt::CaseInsensitive))
                return &w;
        }
    }
    return nullptr;
}

// RULES data are stored as characters with the rules flag set, which WriteAssemble turns into
// NOTIFY_ON_RULES. The entry comes last, so it is reached only when no earlier word occurs in the
// line.
const std::vector<TypeWord> &globalTypes()
{
    static const std::vector<TypeWord> order = {
        {{"BOOL", "SHORT"}, ATYPE_SHORT, false}, {{"INT", "LONG"}, ATYPE_INT, false},
        {{"FLOAT", "REAL"}, ATYPE_FLOAT, false}, {{"DOUBLE", nullptr}, ATYPE_DOUBLE, false},
        {{"CHAR", nullptr}, ATYPE_CHAR, false},  {{"ASC", nullptr}, ATYPE_ASC, false},
        {{"RULES", nullptr}, ATYPE_CHAR, true},
    };
    return order;
}

// RULES shares the CHAR entry here, since DataLocal keeps no rules flag.
const std::vector<TypeWord> &referenceTypes()
{
    static const std::vector<TypeWord> order = {
        {{"BOOL", nullptr}, ATYPE_SHORT, false},  {{"INT", "LONG"}, ATYPE_INT, false},
        {{"REAL", "FLOAT"}, ATYPE_FLOAT, false},  {{"DOUBLE", nullptr}, ATYPE_DOUBLE, false},
        {{"RULES", "CHAR"}, ATYPE_CHAR, false},   {{"ASC", nullptr}, ATYPE_ASC, false},
    };
    return order;
}

// There is no RULES entry, so a private datum with that word alone ends in E100.
const std::vector<TypeWord> &localTypes()
{
    static const std::vector<TypeWord> order = {
        {{"BOOL", "SHORT"}, ATYPE_SHORT, false}, {{"INT", "LONG"}, ATYPE_INT, false},
        {{"FLOAT", "REAL"}, ATYPE_FLOAT, false}, {{"DOUBLE", nullptr}, ATYPE_DOUBLE, false},
        {{"CHAR", nullptr}, ATYPE_CHAR, false},  {{"ASC", nullptr}, ATYPE_ASC, false},
    };
    return order;
}

bool startsWith(const QString &line, QLatin1Char c)
{
    return line.trimmed().startsWith(c);
}

bool startsWithDigit(const QString &line)
{
    const QString t = line.trimmed();
    return !t.isEmpty() && t.at(0) >= QLatin1Char('0') && t.at(0) <= QLatin1Char('9');
}

const QString E100 = QStringLiteral("E100: not data type reflected");
const QString E101 = QStringLiteral("E101: missing data array marker \"[\"");
const QString E102 = QStringLiteral("E102: array length does not resolve to numeric length");
const QString E103 = QStringLiteral("E103: missing data array marker \"]\"");

QString e104()
{
    return QStringLiteral("E104: data length above %1 elements").arg(MAX_DATA_ELEMENTS);
}

// Reads the "[", length, "]" lines of an array datum from line first on.
// Returns false after reporting the error that ends the reading.
bool readArray(const TLCC_BLOCK &block, int first, int lineNo, const QString &file, int &length,
               quint8 &atype)
{
    if (!startsWith(block.getLine(first), QLatin1Char('['))) {
        Error(lineNo, file, E101);
        // Puts the type back to 0, the value it also keeps when no type word is found.
        atype = 0;
        return false;
    }
    if (!startsWithDigit(block.getLine(first + 1))) {
        Error(lineNo, file, E102);
        atype = 0;
        return false;
    }
    length = leadingNumber(block.getLine(first + 1));
    // The limit itself is allowed; only a larger length is refused, and then length is cleared so
    // that no elements are written for it.
    if (length > MAX_DATA_ELEMENTS) {
        Error(lineNo, file, e104());
        length = 0;
        atype = 0;
        return false;
    }
    if (!startsWith(block.getLine(first + 2), QLatin1Char(']'))) {
        // Unlike the failures above, this one keeps length and type. The datum stays unresolved,
        // because both callers return at once on false.
        Error(lineNo, file, E103);
        return false;
    }
    return true;
}

// Takes the text of an ASC datum; false after E104.
bool readText(const QString &line, int lineNo, const QString &file, int &length, QString &text)
{
    if (line.size() > MAX_DATA_ELEMENTS) {
        Error(lineNo, file, e104());
        length = 0;
        return false;
    }
    // The text is kept as passed in, without trimming, and its length counts UTF-16 units. An
    // empty text is accepted with length 0.
    text = line;
    length = line.size();
    return true;
}

} // namespace

// ---------------------------------------------------------------- DataGlobal

DataGlobal::DataGlobal(const TLCC_BLOCK &block, int absAddress) : globalAddress(absAddress)
{
    const QStringList head = headerTokens(block);
    localDataAddress = getElement(head, 2).toInt();
    lineNumber = getElement(head, 3).toInt();
    symbolicLabel = getElement(head, 4);
    fileName = getElement(head, 5);
    checkNameLength(symbolicLabel, lineNumber, fileName);
    checkNameLength(fileName, lineNumber, fileName);

    const TypeWord *type = findType(block.getLine(2), globalTypes());
    if (!type) {
        Error(lineNumber, fileName, E100);
        return;
    }
    atype = type->code;
    rules = type->rules;
    if (atype == ATYPE_ASC) {
        if (readText(block.getLine(3), lineNumber, fileName, length, defaultData))
            setResolved(true);
        return;
    }
    if (!readArray(block, 3, lineNumber, fileName, length, atype))
        return;
    setResolved(true);
    defaultData = FillDataDefault(block, 6);
}

// The fixed record comes first because its counts and lengths tell a reader how much variable data
// follows: elements, label, file name, then notifier addresses. Attachments come last as tagged
// records of their own.
bool DataGlobal::WriteAssemble(FILE *fp, QList<AttachLinks> *pdsConnections) const
{
    const QByteArray name = nameBytes(symbolicLabel);
    const QByteArray file = nameBytes(fileName);

    GLOBAL_DATA_REC rec;
    rec.NotifyWhen = rules ? NOTIFY_ON_RULES : NOTIFY_ON_CHANGE;
    rec.AbsAddress = globalAddress;
    rec.RelAddress = localDataAddress;
    rec.LineNumber = lineNumber;
    rec.Atype = atype;
    rec.DataLength = length;
    rec.SymbolNameLength = name.size();
    rec.FileNameLength = file.size();
    rec.NumberNotifiers = notifiers.size();
    writeTag(fp, TAG_GLOBAL_DATA);
    writeBytes(fp, &rec, sizeof rec);
    writeElements(fp, atype, defaultData, length);
    writeTexts(fp, {name, file});
    for (int address : notifiers) {
        // The copy fixes the written size at four bytes, whatever the width of int.
        const qint32 a = address;
        writeBytes(fp, &a, sizeof a);
    }

    // With a null list the datum is still written, just without attachments.
    if (!pdsConnections)
        return true;
    for (int index : AttachLinksVector) {
        // An index outside the table is skipped rather than read.
        if (index < 0 || index >= pdsConnections->size())
            continue;
        pdsConnections->at(index).WriteAssemble(fp, globalAddress);
    }
    return true;
}

// ----------------------------------------------------------------- DataLocal

DataLocal::DataLocal(const TLCC_BLOCK &block)
{
    const QStringList head = headerTokens(block);
    localToFunction = getElement(head, 2);
    localDataAddress = getElement(head, 3).toInt();
    fileName = getElement(head, 4);
    lineNumber = block.getLine(1).trimmed().toInt();
    symbolicLabel = block.getLine(2).trimmed();
    checkNameLength(symbolicLabel, lineNumber, fileName);

    if (startsWith(block.getLine(3), QLatin1Char('['))) {
        reference = true;
        const TypeWord *type = findType(block.getLine(4), referenceTypes());
        if (!type) {
            Error(lineNumber, fileName, E100);
            return;
        }
        atype = type->code;
        // An ASC reference is accepted without the closing bracket.
        if (atype != ATYPE_ASC && !startsWith(block.getLine(5), QLatin1Char(']'))) {
            Error(lineNumber, fileName, E103);
            return;
        }
        // A reference owns no elements, so WriteToDataBase writes its entry and label only.
        length = 0;
        setResolved(true);
        return;
    }

    const TypeWord *type = findType(block.getLine(3), localTypes());
    if (!type) {
        Error(lineNumber, fileName, E100);
        return;
    }
    atype = type->code;
    if (atype == ATYPE_ASC) {
        if (readText(block.getLine(4), lineNumber, fileName, length, defaultData))
            setResolved(true);
        return;
    }
    if (!readArray(block, 4, lineNumber, fileName, length, atype))
        return;
    setResolved(true);
    if (block.nbrLine() > 7)
        defaultData = FillDataDefault(block, 7);
}

// This relation is not transitive: with (@a, 1), (@b, 1) and (@b, 2) in one procedure, the first
// equals the second and the second the third, but the first does not equal the third. It cannot
// serve as a single hash key, which is why the linker's duplicate check groups by label and by
// position separately.
bool DataLocal::operator==(const DataLocal &o) const
{
    return localToFunction == o.localToFunction
        && (symbolicLabel == o.symbolicLabel || localDataAddress == o.localDataAddress);
}

// Orders by procedure, then by frame position. Labels play no part, so two data equal by label can
// still be ordered.
bool DataLocal::operator<(const DataLocal &o) const
{
    if (localToFunction != o.localToFunction)
        return localToFunction < o.localToFunction;
    return localDataAddress < o.localDataAddress;
}

void DataLocal::WriteToDataBase(FILE *fp) const
{
    const QByteArray label = nameBytes(symbolicLabel);
    LOCAL_STACK rec;
    rec.generate_local = reference ? 0 : 1;
    rec.StackPosition = localDataAddress;
    rec.LineNumber = lineNumber;
    rec.Atype = atype;
    rec.LabelLength = label.size();
    rec.Length = length;
    writeBytes(fp, &rec, sizeof rec);
    writeTexts(fp, {label});
    // References and empty data end after the label; a reader can tell from generate_local and
    // Length.
    if (!reference && length >= 1)
        writeElements(fp, atype, defaultData, length);
}

// ------------------------------------------------------------- AddressGlobal

AddressGlobal::AddressGlobal(const TLCC_BLOCK &block, int absAddress) : globalAddress(absAddress)
{
    readBlockPosition(block, 2, localDataAddress, lineNumber, fileName);
    symbolicLabel = block.getLine(1).trimmed();
    checkNameLength(symbolicLabel, lineNumber, fileName);
    checkNameLength(fileName, lineNumber, fileName);
    // A label is resolved by its mere presence, even when a name length check above has reported
    // something.
    setResolved(true);
    // True for a procedure start. The linker hangs private data only on labels with this flag.
    HasAttachments = block.nbrLine() > 2
        && block.getLine(2).trimmed().contains(QLatin1String("START"), Qt::CaseInsensitive);
}

bool AddressGlobal::isMain() const
{
    // A substring is enough, so "$MainLoop" counts as well.
    return symbolicLabel.contains(QLatin1String("$main"), Qt::CaseInsensitive);
}

bool AddressGlobal::WriteAssemble(FILE *fp) const
{
    const QByteArray name = nameBytes(symbolicLabel);
    const QByteArray file = nameBytes(fileName);
    STACKOPERATION rec;
    rec.AbsAddress = globalAddress;
    rec.RelAddress = localDataAddress;
    rec.LineNumber = lineNumber;
    rec.NameLength = name.size();
    rec.FileNameLength = file.size();
    // NbrOperations is the number of private data written after the names, so the list must be
    // complete before this call.
    rec.NbrOperations = LocalDataVector.size();
    writeTag(fp, TAG_STACK_OPERATION);
    writeBytes(fp, &rec, sizeof rec);
    writeTexts(fp, {name, file});
    for (const DataLocal &local : LocalDataVector)
        local.WriteToDataBase(fp);
    return true;
}
