#pragma once
// The point map of the S7 plugin: an XML file with the root "IOMaps" whose
// every "Subscription" element describes one block of PLC memory:
//
//   <IOMaps>
//     <Subscription>
//       <Tagname>Temp</Tagname> <Area>DB</Area> <DBNumber>1</DBNumber>
//       <Start>0</Start> <Amount>4</Amount> <WordLen>Real</WordLen>
//       <RW>RW</RW> <Filter>0</Filter>
//     </Subscription>
//   </IOMaps>
//
// Children of the root with other names, and elements of other names inside
// a "Subscription", are skipped whole. Element names are compared exactly; an
// integer that does not parse counts as 0. A block that cannot work (area or
// word length outside the tables, Amount below 1, Start below 0, DBNumber
// outside 0..65535, more than MaxBlockBytes) is refused with a text that
// names it; the others are kept. See docs/kerrith.md.
#include <QList>
#include <QString>
#include <QStringList>

struct S7MapEntry
{
    QString tagname;
    QString area;
    int dbNumber = 0;
    int start = 0;
    int amount = 0;
    QString wordLen;
    QString rw;
    int filterMs = 0;
};

struct S7Map
{
    QList<S7MapEntry> blocks;   // the blocks that can work, in file order
    QStringList refusals;       // one text per refused block
    QString error;              // why the file was not read (missing, not well-formed, another root), else empty
};

class S7MapReader
{
public:
    // Largest block, in bytes (Amount x the element size).
    static constexpr int MaxBlockBytes = 1024;

    // Codes of the "Area" and "WordLen" texts; -1 for a text outside the tables.
    static int areaCode(const QString &area);
    static int wordLenCode(const QString &wordLen);
    // Bytes per element of a "WordLen" text; 0 outside the table.
    static int byteLength(const QString &wordLen);

    static S7Map read(const QString &path);
    // Why a block cannot work; empty when it can.
    static QString refusal(const S7MapEntry &entry);
};
