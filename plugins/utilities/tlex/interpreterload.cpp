// The program loader: a program file is read into a load image and checked
// completely before anything of it reaches the Interpreter, so that a
// malformed file leaves the Interpreter empty and the bus untouched.
#include "interpreter.h"
#include "memoryheap.h"
#include "opcodes.h"

#include <QFile>
#include <QSet>

#include <cstring>

namespace {

// Reads raw little-endian fields from the file's bytes; every read is checked
// against the bytes left.
class Reader
{
public:
    // Keeps only a pointer into the bytes, so the QByteArray must outlive the Reader and stay
    // unmodified while it reads.
    explicit Reader(const QByteArray &bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    qint64 left() const { return m_size - m_pos; }
    bool atEnd() const { return m_pos >= m_size; }

    // T must be a plain type that can be filled byte by byte. On failure neither out nor the
    // position changes.
    template <class T>
    bool read(T &out)
    {
        if (left() < qint64(sizeof(T)))
            return false;
        // Copied rather than cast, because a field may start at any byte of the file and need not
        // be aligned for T.
        std::memcpy(&out, m_data + m_pos, sizeof(T));
        m_pos += qint64(sizeof(T));
        return true;
    }
    // n bytes, or null when fewer are left.
    const char *take(qint64 n)
    {
        // A negative n is refused here as well, so it can never move the position backwards. With
        // n of 0 the result is a valid pointer, not null, which is why callers can treat null as
        // "cut short" even for empty names.
        if (n < 0 || left() < n)
            return nullptr;
        const char *p = m_data + m_pos;
        m_pos += n;
        return p;
    }

private:
    const char *m_data;
    qint64 m_size;
    qint64 m_pos = 0;
};

// Smallest size of each record, its tag byte included.
constexpr qint64 MinGlobalRecord = 1 + qint64(sizeof(GLOBAL_DATA_REC));
// These minimums bound the counts a header declares: dividing the bytes left by one of them gives
// the most records that can still follow, so a damaged count cannot cause a huge reservation.
constexpr qint64 MinAttachmentRecord = 1 + qint64(sizeof(PDSATTACHMENT));
constexpr qint64 MinLabelRecord = 1 + qint64(sizeof(STACKOPERATION));
constexpr qint64 MinInstructionRecord = 1 + qint64(sizeof(INSTUCTION_SET));

// Bytes per element value of a type code; 0 for an unknown code.
int elementBytes(int atype)
{
    // Callers test for 0 before they multiply by the width, otherwise an unknown type would pass
    // as a record with no value bytes.
    switch (atype) {
    case ATYPE_CHAR:
    case ATYPE_ASC:
        return 1;
    case ATYPE_SHORT:
        return 2;
    case ATYPE_INT:
    case ATYPE_FLOAT:
        return 4;
    case ATYPE_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

bool nameLengthOk(qint32 length)
{
    // The lengths are signed in the file, so the lower bound matters as much as the upper one.
    // Zero is a valid, empty name.
    return length >= 0 && length <= MAX_NAME_BYTES;
}

bool dataLengthOk(qint32 length)
{
    // Counts elements, not bytes; callers multiply by the element width in 64 bits.
    return length >= 0 && length <= MAX_DATA_ELEMENTS;
}

struct LoadFailure {
    QString message;
};

} // namespace

// Staging area for one load. parseRecords fills and checks it without touching the members, and
// commit then moves its tables into the Interpreter; after a failure it is simply dropped.
struct Interpreter::LoadImage {
    struct Attachment {
        // An index into globals rather than a pointer, so it still names the right datum after
        // commit has moved the vector.
        int datum;
        PDSATTACHMENT record;
        QString fileName;
        QString publicationName;
    };

    std::vector<TLEX_GLOBAL_DATA> globals;
    // Stays -1 until a header declares at least one record. Since 0 >= -1 holds, a data record
    // that comes before its count is refused; attachmentsMax and proceduresMax work the same way.
    int globalsMax = -1;
    std::vector<Attachment> attachments;
    int attachmentsMax = -1;
    std::vector<LOCAL_STACK_OPERATION_WHEN> procedures;
    qint64 proceduresMax = -1;
    std::vector<INSTRUCTION_SET> instructions;
    int instructionsMax = 0;
    // Counts every label record read, plain labels included, while procedures holds just those
    // with operations.
    int labels = 0;
    int labelsDeclared = -1;
    int mainAddress = -1;
    // Used for its keys, the distinct source names. The value is the line of the record inserted
    // last, because insert overwrites.
    QHash<QString, int> files;
    // Which header records were seen. Their values alone cannot tell, since a declared count of 0
    // leaves some maxima at their initial value.
    QSet<int> headerTags;
};

bool Interpreter::ReadExeFile(const QString &fileName)
{
    QString why;
    bool opened = false;
    if (loadProgram(fileName, &why, &opened))
        return true;
    // When opened is still false, either the file could not be opened or a program was loaded
    // already; both return false without a text.
    if (opened)
        status().error(QStringLiteral("%1 (program file %2 not loaded)").arg(why, fileName));
    return false;
}

// why is written without a check and must not be null; opened may be null.
bool Interpreter::loadProgram(const QString &fileName, QString *why, bool *opened)
{
    if (opened)
        *opened = false;
    // An Interpreter takes one program only. A second load is refused before the file is touched,
    // so the bound program goes on undisturbed.
    if (m_loaded) {
        *why = QStringLiteral("a program is loaded already");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    // From here on a failure concerns the contents, and ReadExeFile reports it.
    if (opened)
        *opened = true;
    const QByteArray bytes = file.readAll();
    file.close();

    LoadImage image;
    if (!parseProgram(bytes, image, *why))
        return false;
    // Set before commit, whose closing signal may lead a directly connected slot to ask for
    // programFile().
    m_programFile = fileName;
    commit(image);
    return true;
}

bool Interpreter::parseProgram(const QByteArray &bytes, LoadImage &image, QString &error)
{
    // A file that is no linked program at all (a source file, a text, an
    // empty file) is told as such in one text, not by what its bytes happen
    // to look like.
    if (bytes.isEmpty()) {
        error = QStringLiteral("Not A Program File: the file is empty");
        return false;
    }
    int unknown = 0;
    // unknown is filled in on failure too, and the next test depends on that.
    const bool parsed = parseRecords(bytes, image, error, unknown);
    // Any stray byte replaces the specific error. A 500 byte file that fails with 3 stray bytes is
    // told as "3 of its 500 bytes are no record"; with none, the text from parseRecords stands.
    if (!parsed && unknown > 0) {
        error = QStringLiteral("Not A Program File: %1 of its %2 bytes are no record of a linked program")
                    .arg(unknown)
                    .arg(bytes.size());
        return false;
    }
    // Stray bytes in a program that loads are skipped, each told on the log.
    for (int i = 0; i < unknown; ++i)
        qCDebug(lcTlex) << "Unknown Line";
    return parsed;
}

// Works in two stages. The loop checks each record by itself and against the counts declared so
// far; after the last byte come the totals and the code addresses, which have to wait because a
// record may refer to instructions that stand later in the file.
bool Interpreter::parseRecords(const QByteArray &bytes, LoadImage &image, QString &error, int &unknown)
{
    Reader in(bytes);
    const auto fail = [&error](const QString &message) {
        error = message;
        return false;
    };
    const QString cutShort = QStringLiteral("Record Cut Short");

    while (!in.atEnd()) {
        quint8 tag = 0;
        // Cannot fail: the loop condition guarantees at least one byte.
        in.read(tag);
        switch (tag) {
        case TAG_NBR_INSTRUCTIONS:
        case TAG_NBR_GLOBAL_DATA:
        case TAG_NBR_PROCEDURES:
        case TAG_NBR_ADDRESSES:
        case TAG_NBR_ATTACHMENTS:
        case TAG_NBR_NOTIFIERS:
        case TAG_MAIN_ADDRESS: {
            qint32 v = 0;
            if (!in.read(v))
                return fail(QStringLiteral("Header Incomplete"));
            image.headerTags.insert(tag);
            switch (tag) {
            case TAG_NBR_INSTRUCTIONS:
                image.instructionsMax = v < 0 ? 0 : v;
                // Each declared instruction needs at least the minimum record size. If that were
                // 20 bytes, 1000 bytes left would allow a count of 50 and refuse 51. The test
                // looks only at bytes after this header, so the count has to precede its records.
                if (image.instructionsMax > in.left() / MinInstructionRecord)
                    return fail(QStringLiteral("Instruction Count Missmatch"));
                image.instructions.reserve(size_t(image.instructionsMax));
                break;
            case TAG_NBR_GLOBAL_DATA:
                // A count below 1 leaves globalsMax at -1, which the final total treats as zero.
                if (v >= 1) {
                    if (v > in.left() / MinGlobalRecord)
                        return fail(QStringLiteral("Global Data Error Missmatch"));
                    image.globalsMax = v;
                    image.globals.reserve(size_t(v));
                }
                break;
            case TAG_NBR_PROCEDURES:
                if (v >= 1) {
                    // Ten more procedures than declared are accepted: a count of 3 lets 13 in and
                    // refuses the 14th. The sum is made in 64 bits because a count near the int
                    // limit would overflow.
                    image.proceduresMax = qint64(v) + 10;
                    // Unlike the instruction and global counts, an oversized count is not refused
                    // here; only the reservation is capped by what the file can hold.
                    image.procedures.reserve(size_t(qMin(image.proceduresMax, in.left() / MinLabelRecord)));
                }
                break;
            case TAG_NBR_ADDRESSES:
                // Compared at the end with the label records actually read.
                image.labelsDeclared = v;
                break;
            case TAG_NBR_ATTACHMENTS:
                if (v > 0) {
                    image.attachmentsMax = v;
                    // Only a hint for the reservation: one attachment record can produce several
                    // entries, so the vector may still grow up to attachmentsMax.
                    image.attachments.reserve(size_t(qMin<qint64>(v, in.left() / MinAttachmentRecord)));
                }
                break;
            case TAG_MAIN_ADDRESS:
                image.mainAddress = v;
                break;
            default:
                break; // number of notifier records: not used
            }
            break;
        }

        case TAG_GLOBAL_DATA: {
            GLOBAL_DATA_REC g;
            if (!in.read(g))
                return fail(cutShort);
            // Also refuses a datum that stands before the header with the count.
            if (int(image.globals.size()) >= image.globalsMax)
                return fail(QStringLiteral("Global Data Error Missmatch"));
            const int width = elementBytes(g.Atype);
            if (width == 0)
                return fail(QStringLiteral("Wrong Type"));
            if (!dataLengthOk(g.DataLength))
                return fail(QStringLiteral("Bad Data Length"));
            if (!nameLengthOk(g.SymbolNameLength) || !nameLengthOk(g.FileNameLength))
                return fail(QStringLiteral("Bad Name Length"));
            if (g.NumberNotifiers < 0)
                return fail(QStringLiteral("Bad Count"));
            // The product is made in 64 bits, so a large length cannot wrap round to a small one.
            const char *values = in.take(qint64(g.DataLength) * width);
            // Each take runs only if the one before succeeded, so a null anywhere carries through
            // to notifiers and a single test covers all four.
            const char *name = values ? in.take(g.SymbolNameLength) : nullptr;
            const char *source = name ? in.take(g.FileNameLength) : nullptr;
            const char *notifiers = source ? in.take(qint64(g.NumberNotifiers) * 4) : nullptr;
            if (!notifiers)
                return fail(cutShort);

            // Added only once all its bytes are known to be there, so the vector never holds a
            // half-read datum.
            image.globals.emplace_back();
            TLEX_GLOBAL_DATA &datum = image.globals.back();
            switch (g.Atype) {
            case ATYPE_CHAR:
                // Global ATYPE_CHAR values load as unsigned char, whereas the private data of
                // procedures load as signed char, so the two switches are not interchangeable.
                datum.LoadData<unsigned char>(values, g.DataLength);
                break;
            case ATYPE_ASC:
                datum.LoadData<signed char>(values, g.DataLength);
                datum.setTypeASC();
                break;
            case ATYPE_SHORT:
                datum.LoadData<qint16>(values, g.DataLength);
                break;
            case ATYPE_INT:
                datum.LoadData<qint32>(values, g.DataLength);
                break;
            case ATYPE_FLOAT:
                datum.LoadData<float>(values, g.DataLength);
                break;
            // Only ATYPE_DOUBLE gets here, since elementBytes has already turned away unknown
            // codes.
            default:
                datum.LoadData<double>(values, g.DataLength);
                break;
            }
            const QString sourceName = QString::fromUtf8(source, g.FileNameLength);
            datum.LoadHeader(g.AbsAddress, g.RelAddress, g.LineNumber, QString::fromUtf8(name, g.SymbolNameLength),
                             sourceName);
            image.files.insert(sourceName, int(g.LineNumber)); // a copy: the record is packed
            if (g.NumberNotifiers > 0) {
                // The addresses are only copied here; whether they lie inside the program is
                // checked after the last record.
                QVector<CODE_ADDRESS> addresses(g.NumberNotifiers);
                for (int i = 0; i < g.NumberNotifiers; ++i)
                    std::memcpy(&addresses[i].address, notifiers + size_t(i) * 4, 4);
                datum.addNotifiers(addresses, g.NotifyWhen);
            }
            break;
        }

        case TAG_PDS_ATTACHMENT: {
            PDSATTACHMENT a;
            if (!in.read(a))
                return fail(cutShort);
            if (int(image.attachments.size()) >= image.attachmentsMax)
                return fail(QStringLiteral("Pds Error Missmatch"));
            if (!nameLengthOk(a.PublicationNameLength) || !nameLengthOk(a.FileNameLength))
                return fail(QStringLiteral("Bad Name Length"));
            const char *name = in.take(a.PublicationNameLength);
            const char *source = name ? in.take(a.FileNameLength) : nullptr;
            if (!source)
                return fail(cutShort);
            QString publication = QString::fromUtf8(name, a.PublicationNameLength);
            // Takes off at most one quote at each end, so "abc" in quotes becomes abc. A name that
            // is a single quote becomes empty in the first step, and the second then finds
            // nothing.
            if (publication.endsWith(QLatin1Char('"')))
                publication.chop(1);
            if (publication.startsWith(QLatin1Char('"')))
                publication.remove(0, 1);
            const QString sourceName = QString::fromUtf8(source, a.FileNameLength);
            image.files.insert(sourceName, int(a.LineNumber)); // a copy: the record is packed
            // Searches the globals read so far, so an attachment has to follow its datum in the
            // file. The address need not be unique: each datum that has it gets an attachment of
            // its own.
            for (int i = 0; i < int(image.globals.size()); ++i) {
                const TLEX_GLOBAL_DATA &datum = image.globals[size_t(i)];
                if (datum.getAbsAddress() != a.AbsAddress)
                    continue;
                // Checked again for each match, because one record can add several entries and the
                // test above only covers the first.
                if (int(image.attachments.size()) >= image.attachmentsMax)
                    return fail(QStringLiteral("Pds Error Missmatch"));
                // Tested against each matching datum separately, since their lengths may differ.
                if (!TLEX_PDS_OPERATONS::rangeFits(a, datum.getMaxLength()))
                    return fail(QStringLiteral("PDS Too Long for Global Data Line %1 File %2")
                                    .arg(a.LineNumber)
                                    .arg(sourceName));
                image.attachments.push_back({i, a, sourceName, publication});
            }
            break;
        }

        case TAG_STACK_OPERATION: {
            STACKOPERATION s;
            if (!in.read(s))
                return fail(cutShort);
            if (!nameLengthOk(s.NameLength) || !nameLengthOk(s.FileNameLength))
                return fail(QStringLiteral("Bad Name Length"));
            if (s.NbrOperations < 0)
                return fail(QStringLiteral("Bad Count"));
            const char *name = in.take(s.NameLength);
            const char *source = name ? in.take(s.FileNameLength) : nullptr;
            if (!source)
                return fail(cutShort);
            // Counted before the plain labels drop out, because the declared number includes them:
            // five records of which two have operations give 5 labels and 2 procedures.
            ++image.labels;
            if (s.NbrOperations == 0)
                break; // a plain label leaves nothing behind
            if (qint64(image.procedures.size()) >= image.proceduresMax)
                return fail(QStringLiteral("Local Stack Miss-Match"));
            // A lower bound that stops an absurd count before addParameters receives it. Labels
            // and values take further bytes, which are checked one by one below.
            if (qint64(s.NbrOperations) * qint64(sizeof(LOCAL_STACK)) > in.left())
                return fail(cutShort);
            const QString sourceName = QString::fromUtf8(source, s.FileNameLength);
            image.procedures.emplace_back();
            // The reference stays valid through the loop below because nothing is added to
            // procedures there.
            LOCAL_STACK_OPERATION_WHEN &procedure = image.procedures.back();
            procedure.addParameters(s.NbrOperations, s.AbsAddress, s.RelAddress, s.LineNumber,
                                    QString::fromUtf8(name, s.NameLength), sourceName);
            image.files.insert(sourceName, int(s.LineNumber)); // a copy: the record is packed
            for (int i = 0; i < s.NbrOperations; ++i) {
                LOCAL_STACK l;
                if (!in.read(l))
                    return fail(cutShort);
                if (!nameLengthOk(l.LabelLength))
                    return fail(QStringLiteral("Bad Name Length"));
                const char *label = in.take(l.LabelLength);
                if (!label)
                    return fail(cutShort);
                const int width = elementBytes(l.Atype);
                if (width == 0)
                    return fail(QStringLiteral("Wrong Type"));
                if (!dataLengthOk(l.Length))
                    return fail(QStringLiteral("Bad Data Length"));
                LOCAL_PUSH_FUNCTION push(l.StackPosition, l.generate_local,
                                         QString::fromUtf8(label, l.LabelLength));
                // Values stand in the file only for entries with generate_local set. For the
                // others Length is checked but no bytes may be consumed, or the next entry would
                // be read from the wrong place.
                if (l.generate_local != 0 && l.Length > 0) {
                    const char *values = in.take(qint64(l.Length) * width);
                    if (!values)
                        return fail(cutShort);
                    switch (l.Atype) {
                    case ATYPE_CHAR:
                        push.LoadData<signed char>(values, l.Length);
                        break;
                    case ATYPE_ASC:
                        push.LoadDataString(values, l.Length);
                        push.setTypeASC();
                        break;
                    case ATYPE_SHORT:
                        push.LoadData<qint16>(values, l.Length);
                        break;
                    case ATYPE_INT:
                        push.LoadData<qint32>(values, l.Length);
                        break;
                    case ATYPE_FLOAT:
                        push.LoadData<float>(values, l.Length);
                        break;
                    default:
                        push.LoadData<double>(values, l.Length);
                        break;
                    }
                }
                // i keeps the entries in file order.
                procedure.addStackOperatons(i, push);
            }
            break;
        }

        case TAG_INSTRUCTION: {
            INSTUCTION_SET r;
            if (!in.read(r))
                return fail(cutShort);
            if (!nameLengthOk(r.FileNameLength))
                return fail(QStringLiteral("Bad Name Length"));
            if (r.NbrOperations < 0)
                return fail(QStringLiteral("Bad Count"));
            const char *source = in.take(r.FileNameLength);
            const char *operands = source ? in.take(qint64(r.NbrOperations) * qint64(sizeof(I_CODE))) : nullptr;
            if (!operands)
                return fail(cutShort);
            // Copied into a vector of I_CODE because the operands in the file may be unaligned.
            // The copy is skipped for zero operands, where data() may be null.
            std::vector<I_CODE> codes(size_t(r.NbrOperations));
            if (r.NbrOperations > 0)
                std::memcpy(codes.data(), operands, codes.size() * sizeof(I_CODE));
            for (const I_CODE &code : codes) {
                // Both limits are valid kinds themselves. The test relies on the operand kinds
                // being numbered without gaps between these two constants.
                if (code.WhatAmi < INSTRUCT_LOCAL_DATA_INDEX || code.WhatAmi > NEXT_INSTRUCT_IS_INDEX)
                    return fail(QStringLiteral("Instruction Error"));
            }
            if (int(image.instructions.size()) >= image.instructionsMax)
                return fail(QStringLiteral("Instruction Count Missmatch"));
            // A jump must carry its target as first operand. Being of the address kind, that
            // operand is then covered by the range check at the end.
            if ((r.OpCode == tlex::OP_GOTO || r.OpCode == tlex::OP_GOSUB)
                && (codes.empty() || codes.front().WhatAmi != INSTRUCT_ADDRESS_INDEX))
                return fail(QStringLiteral("Jump Without Address at Line %1").arg(r.LineNumber));
            const QString sourceName = QString::fromUtf8(source, r.FileNameLength);
            image.files.insert(sourceName, int(r.LineNumber)); // a copy: the record is packed
            image.instructions.emplace_back();
            image.instructions.back().LoadINSTRUCTION_SET(r.OpCode, codes.data(), int(codes.size()), r.AbsAddress,
                                                          r.RelAddress, r.LineNumber, QString(), sourceName);
            break;
        }

        default:
            // Skips just this byte and takes the next one as a tag, so reading can pick up again
            // at the following record. parseProgram decides what the count means.
            ++unknown;
            break;
        }
    }

    static const int headerTags[] = {TAG_NBR_INSTRUCTIONS, TAG_NBR_GLOBAL_DATA, TAG_NBR_PROCEDURES,
                                     TAG_NBR_ADDRESSES,    TAG_NBR_ATTACHMENTS, TAG_NBR_NOTIFIERS,
                                     TAG_MAIN_ADDRESS};
    // All seven must have occurred, in whatever order, even the notifier count whose value is not
    // used.
    for (int tag : headerTags) {
        if (!image.headerTags.contains(tag))
            return fail(QStringLiteral("Header Incomplete"));
    }
    // qMax turns the -1 of "none declared" into 0, so a program without globals passes. Globals,
    // instructions and labels must match exactly; procedures and attachments have only their upper
    // limits.
    if (int(image.globals.size()) != qMax(image.globalsMax, 0))
        return fail(QStringLiteral("Global Data Error Missmatch"));
    if (int(image.instructions.size()) != image.instructionsMax)
        return fail(QStringLiteral("Instruction Count Missmatch"));
    if (image.labels != image.labelsDeclared)
        return fail(QStringLiteral("Label Count Missmatch"));

    // Every address the program can go to lies inside it.
    const int count = int(image.instructions.size());
    // With 5 instructions the addresses 0 to 4 are inside; 5, one past the last, is not.
    const auto inside = [count](int address) { return address >= 0 && address < count; };
    // -1 means a program without entry and is allowed.
    if (image.mainAddress != -1 && !inside(image.mainAddress))
        return fail(QStringLiteral("Address Outside the Program: entry %1").arg(image.mainAddress));
    for (const TLEX_GLOBAL_DATA &datum : image.globals) {
        for (const CODE_ADDRESS &notifier : datum.getNotifiers()) {
            if (!inside(notifier.address))
                return fail(QStringLiteral("Address Outside the Program: notifier of %1 at line %2")
                                .arg(datum.getSymbolName())
                                .arg(datum.getLineNumber()));
        }
    }
    for (const INSTRUCTION_SET &instruction : image.instructions) {
        for (int i = 0; i < instruction.getNumberICODES(); ++i) {
            const I_CODE &code = instruction.codes()[i];
            // i_constant is read as an address only for operands of that kind; in others the
            // number may be anything.
            if (code.WhatAmi == INSTRUCT_ADDRESS_INDEX && !inside(code.i_constant))
                return fail(QStringLiteral("Address Outside the Program at Line %1").arg(instruction.getLineNumber()));
        }
    }
    return true;
}

// Expects an image that parseProgram has accepted and has no way to fail. The order counts: the
// tables reach their final place first, then pointers to their elements are handed out, and values
// are exchanged last.
void Interpreter::commit(LoadImage &image)
{
    // Moved before setInterface and the attachments use the elements. The vector must not grow or
    // shrink afterwards, because the attachments are given pointers into it.
    TLEX_GLOBAL_DATA_VECTOR = std::move(image.globals);
    TLEX_GLOBAL_DATA_max = image.globalsMax;
    TLEX_GLOBAL_DATA_index = int(TLEX_GLOBAL_DATA_VECTOR.size());
    for (TLEX_GLOBAL_DATA &datum : TLEX_GLOBAL_DATA_VECTOR)
        datum.setInterface(this);

    LOCAL_STACK_OPERATION_WHEN_VECTOR = std::move(image.procedures);
    // Clamped because the ten spare procedures can lift the 64-bit maximum above what an int
    // holds.
    LOCAL_STACK_OPERATION_WHEN_max = int(qMin<qint64>(image.proceduresMax, std::numeric_limits<int>::max()));
    LOCAL_STACK_OPERATION_WHEN_index = int(LOCAL_STACK_OPERATION_WHEN_VECTOR.size());

    INSTRUCTION_SET_VECTOR = std::move(image.instructions);
    INSTRUCTION_SET_max = image.instructionsMax;
    INSTRUCTION_SET_index = int(INSTRUCTION_SET_VECTOR.size());

    // The private data pushed at an address: the first procedure loaded for it.
    m_procedureAt.assign(size_t(INSTRUCTION_SET_max) + 1, -1);
    // Runs backwards so that the first procedure is written last and wins. If procedures 0 and 2
    // both stand at address 40, the entry becomes 2 and then 0.
    for (int i = LOCAL_STACK_OPERATION_WHEN_index - 1; i >= 0; --i) {
        const int at = LOCAL_STACK_OPERATION_WHEN_VECTOR[size_t(i)].getAbsAddress();
        // Addresses of procedures were not checked while parsing, so those outside are left out
        // here. INSTRUCTION_SET_max itself is allowed, as the table has one entry more than there
        // are instructions.
        if (at >= 0 && at <= INSTRUCTION_SET_max)
            m_procedureAt[size_t(at)] = i;
    }

    MainInitAddress = image.mainAddress;
    allFiles = image.files;
    m_loaded = true;

    // Bind the attachments and make the first exchange of values. The own
    // writes come back as changes; nothing is notified while loading.
    m_loading = true;
    TLEX_PDS_OPERATONS_max = image.attachmentsMax;
    // Reserved for the full number, so that adding an attachment does not relocate those already
    // bound.
    TLEX_PDS_OPERATONS_VECTOR.reserve(image.attachments.size());
    for (const LoadImage::Attachment &spec : image.attachments) {
        TLEX_GLOBAL_DATA *datum = &TLEX_GLOBAL_DATA_VECTOR[size_t(spec.datum)];
        // The current size is the index the attachment added next will get, so this has to come
        // before emplace_back. A datum with several attachments is told each index in turn.
        datum->setOptionalPDSRef(int(TLEX_PDS_OPERATONS_VECTOR.size()));
        TLEX_PDS_OPERATONS_VECTOR.emplace_back(datum, &spec.record, spec.fileName, spec.publicationName, this);
    }
    TLEX_PDS_OPERATONS_index = int(TLEX_PDS_OPERATONS_VECTOR.size());
    // A loop of its own, so that every attachment is bound before the first value moves.
    for (TLEX_PDS_OPERATONS &attachment : TLEX_PDS_OPERATONS_VECTOR) {
        G_AUTO_SUBSCRIBER *subscriber = attachment.getsubscriber();
        // An attachment without a subscriber takes no part in the exchange.
        if (!subscriber)
            continue;
        // The direction depends on the kind: a publication sends out the value the program file
        // gave its datum, the others fetch what the memory heap holds now.
        if (attachment.isPublication()) {
            attachment.Update();
        } else {
            const ZentVArray values = subscriber->getMemoryHeap()->readArray(attachment.getFirstArticle(), 0);
            // When nothing has been written there yet, the datum keeps its value from the program
            // file.
            if (!values.isEmpty())
                attachment.getGlobalData()->setData(values);
        }
    }
    // Cleared before the signal, so that a directly connected slot finds the program loaded and
    // notifications working.
    m_loading = false;
    // The names come from a hash, so their order is not defined.
    emit DisplayAllFiles(allFiles.keys());
}
