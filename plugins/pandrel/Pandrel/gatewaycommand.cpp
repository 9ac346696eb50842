/*
 * Turns a command line into a kind and fields, checks and converts the parts of a write, and
 * formats the lines that go out. parseCommand comes first: the kind it returns guarantees a least
 * number of fields, on which the later field access relies. Outgoing text is built as QString and
 * becomes bytes in encodeLine. No state is kept between calls; namesUpLines records what it
 * announced in the caller's hash.
 */
#include "gatewaycommand.h"

namespace pandrel {

namespace {

// One row of the command table; its field count is a minimum and includes the command word itself.
struct Word
{
    const char *word;
    CommandKind kind;
    int fields;
};

// UPDATE-DESC comes before UPDATE, so that a description holding a comma is
// not taken for a write.
const Word words[] = {
    {"UPDATEF", CommandKind::UpdateF, 4},       {"UPDATEI", CommandKind::UpdateI, 4},
    {"UPDATEB", CommandKind::UpdateB, 4},       {"UPDATE-DESC", CommandKind::UpdateDesc, 3},
    {"UPDATE", CommandKind::Update, 4},         {"NOTIFY", CommandKind::Notify, 2},
    {"REMOVESUB", CommandKind::RemoveSub, 2},   {"READDATA", CommandKind::ReadData, 2},
    {"NAMES", CommandKind::Names, 1},           {"PING", CommandKind::Ping, 1},
};

} // namespace

Command parseCommand(const QString &line)
{
    Command command;
    // Dropping empty fields moves the later ones left: in "UPDATE,x,0,,5" the 5 becomes the first
    // value. A line that is empty or only commas has no fields and stays Nak.
    command.fields = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (command.fields.isEmpty())
        return command;
    const QString word = command.fields.at(0).toUpper();
    for (const Word &w : words) {
        // The beginning is enough, so "pingx" is a PING. A word with too few fields is passed over
        // and the search goes on: "UPDATEF,x,0" has three, fails UPDATEF and UPDATE alike, and
        // ends as Nak.
        if (command.fields.size() >= w.fields && word.startsWith(QLatin1String(w.word))) {
            command.kind = w.kind;
            break;
        }
    }
    return command;
}

QString publicationName(const QString &field)
{
    QString name = field;
    name.remove(QLatin1Char(' '));
    return name;
}

bool startIndex(const QString &field, qint64 *start)
{
    const QString text = field.trimmed();
    int at = 0;
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative || text.startsWith(QLatin1Char('+')))
        at = 1;
    // A sign alone, or an empty text, is no number.
    if (at == text.size())
        return false;
    for (int i = at; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
            return false;
    }
    // The digits were checked but are not converted, so a negative number of any length gives 0
    // and cannot overflow.
    if (negative) {
        *start = 0;
        return true;
    }
    // Digits that do not fit 64 bits are past the last index too.
    bool ok = false;
    const qint64 number = text.midRef(at).toLongLong(&ok, 10);
    if (!ok || number >= MaxPublicationValues)
        return false;
    *start = number;
    return true;
}

bool fitsFrom(qint64 start, qint64 count)
{
    // count is bounded before the subtraction, which then stays within 0 to 32768. Start 32767
    // with one value passes; with two, 32767 exceeds 32766 and it fails.
    return start >= 0 && count >= 0 && count <= MaxPublicationValues && start <= MaxPublicationValues - count;
}

ZentVArray writeValues(const Command &command)
{
    const int count = qMax(0, command.fields.size() - 3);
    ZentVArray values(count);
    for (int i = 0; i < count; ++i) {
        const QString &text = command.fields.at(3 + i);
        switch (command.kind) {
        case CommandKind::UpdateF:
            values[i] = QVariant(text.toDouble());
            break;
        case CommandKind::UpdateI:
            // The text converts as a whole or not at all: "3.7" gives 0, not 3, and so does a
            // number too large for int.
            values[i] = QVariant(text.toInt(nullptr, 10));
            break;
        case CommandKind::UpdateB:
            values[i] = QVariant(!(text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0));
            break;
        default:
            values[i] = QVariant(text);
            break;
        }
    }
    return values;
}

QString descriptionText(const Command &command)
{
    // Puts back the commas at which the line was split: "UPDATE-DESC,x,a,b" gives "a,b".
    return command.fields.mid(2).join(QLatin1Char(','));
}

QString readDataLine(const QString &name, const ZentVArray &values)
{
    QString line = QStringLiteral("READDATA,") + name;
    for (const QVariant &value : values) {
        line += QLatin1Char(',');
        line += value.toString();
    }
    line += QLatin1Char('\n');
    return line;
}

QStringList namesUpLines(const QStringList &names, QHash<QString, bool> &announced)
{
    const QString head = QStringLiteral("NAMESUP");
    QStringList lines;
    QString line = head;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // A skipped name also skips the line-end test below: if the name at position 25 was
        // announced before, the line runs on to position 50. With 60 new names the lines hold 26,
        // 25 and 9.
        if (announced.contains(name))
            continue;
        line += QLatin1Char(',');
        line += name;
        announced.insert(name, true);
        if (i != 0 && i % 25 == 0) {
            lines << line + QLatin1Char('\n');
            line = head;
        }
    }
    // Nothing after the head means no new name is left, so no bare "NAMESUP" is sent.
    if (line.size() > head.size())
        lines << line + QLatin1Char('\n');
    return lines;
}

bool descriptorText(const QVariant &descriptor, QString *text)
{
    const int type = descriptor.userType();
    if (type == QMetaType::QVariantList || type == QMetaType::QStringList) {
        const QVariantList list = descriptor.toList();
        if (list.isEmpty() || !list.first().canConvert<QString>())
            return false;
        *text = list.first().toString();
        return true;
    }
    if (!descriptor.isValid() || !descriptor.canConvert<QString>())
        return false;
    *text = descriptor.toString();
    return true;
}

QString updateDescLine(const QString &name, const QString &text)
{
    return QStringLiteral("UPDATE-DESC,") + name + QLatin1Char(',') + text + QLatin1Char('\n');
}

// Output differs from input, which is read as UTF-8: U+00E9 leaves as the single byte 0xE9.
QByteArray encodeLine(const QString &line)
{
    QByteArray out;
    out.reserve(line.size());
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c.unicode() <= 0xFF) {
            out.append(char(c.unicode()));
            continue;
        }
        // One character outside Latin-1, also when it takes two UTF-16 units.
        if (c.isHighSurrogate() && i + 1 < line.size() && line.at(i + 1).isLowSurrogate())
            ++i;
        out.append('?');
    }
    return out;
}

} // namespace pandrel
