/*
 * Declares the records that the linker fills in its first pass, completes by cross-linking and
 * then writes out. A DataGlobal refers to its attachments by index and to its notifiers by
 * address, while an AddressGlobal holds its DataLocal entries by value. Construction from a block
 * comes first, then the linker's add calls or changes through localData(), and writing last,
 * because the written counts are taken from the lists at that moment.
 */
#pragma once
// The linker's records of global data, private data and address labels.
#include "qutil.h"

#include <QList>
#include <QString>

// A forward declaration is enough, since the class is named here only within a pointer parameter;
// the source file includes the full type.
class AttachLinks;

// One global datum.
class DataGlobal : public Resolved
{
public:
    DataGlobal() = default;
    DataGlobal(const TLCC_BLOCK &block, int absAddress);

    // Compares labels only, so two data with different types or addresses are equal when they
    // share a name.
    bool operator==(const DataGlobal &o) const { return symbolicLabel == o.symbolicLabel; }

    void addNotifier(int address) { notifiers.append(address); }
    int getNbrNotifiers() const { return notifiers.size(); }
    // An index outside the list gives -1 instead of failing.
    int getNotifierAddress(int i) const { return notifiers.value(i, -1); }
    // The index points into the linker's attachment table, so that table must not be reordered or
    // shortened before WriteAssemble has run.
    void addPdsAttachLinks(int index) { AttachLinksVector.append(index); }
    int getNbrAttachLinks() const { return AttachLinksVector.size(); }
    int getAttachLinks(int i) const { return AttachLinksVector.value(i, -1); }

    QString get_fileName() const { return fileName; }
    int get_globalAddress() const { return globalAddress; }
    int get_lineNumber() const { return lineNumber; }
    int get_length() const { return length; }
    QString get_symbolicLabel() const { return symbolicLabel; }
    quint8 get_atype() const { return atype; }
    bool get_rules() const { return rules; }
    QString get_defaultData() const { return defaultData; }

    // Writes the datum's record and the records of its attachments.
    bool WriteAssemble(FILE *fp, QList<AttachLinks> *pdsConnections) const;

private:
    // Chooses between NOTIFY_ON_RULES and NOTIFY_ON_CHANGE when the record is written.
    bool rules = false;
    int globalAddress = 0;
    int localDataAddress = 0;
    int lineNumber = 0;
    // Number of elements, or of characters for ASC data; 0 until a length has been read.
    int length = 0;
    quint8 atype = 0;
    QString symbolicLabel;
    QString fileName;
    QString defaultData;
    QList<int> notifiers;
    QList<int> AttachLinksVector;
};

// One private datum of a procedure.
class DataLocal : public Resolved
{
public:
    DataLocal() = default;
    explicit DataLocal(const TLCC_BLOCK &block);

    // Same procedure and the same label or the same frame position.
    bool operator==(const DataLocal &o) const;
    // Sort order by procedure and frame position; it does not agree with operator==, which also
    // accepts equal labels.
    bool operator<(const DataLocal &o) const;

    bool isReference() const { return reference; }
    int get_localDataAddress() const { return localDataAddress; }
    int get_lineNumber() const { return lineNumber; }
    int get_length() const { return length; }
    quint8 get_atype() const { return atype; }
    QString get_symbolicLabel() const { return symbolicLabel; }
    QString get_fileName() const { return fileName; }
    QString get_localToFunction() const { return localToFunction; }
    QString get_defaultData() const { return defaultData; }
    bool get_reference() const { return reference; }

    // Writes one private-datum entry.
    void WriteToDataBase(FILE *fp) const;

private:
    int localDataAddress = 0;
    int lineNumber = 0;
    int length = 0;
    quint8 atype = 0;
    QString symbolicLabel;
    QString fileName;
    // Label of the owning procedure, matched against the symbolicLabel of START labels to find the
    // datum's home.
    QString localToFunction;
    QString defaultData;
    // When true, length stays 0 and no elements are written.
    bool reference = false;
};

// One address label; a procedure start may own private data.
class AddressGlobal : public Resolved
{
public:
    AddressGlobal() = default;
    AddressGlobal(const TLCC_BLOCK &block, int absAddress);

    bool operator==(const AddressGlobal &o) const { return symbolicLabel == o.symbolicLabel; }

    int get_globalAddress() const { return globalAddress; }
    int get_localDataAddress() const { return localDataAddress; }
    int get_lineNumber() const { return lineNumber; }
    QString get_symbolicLabel() const { return symbolicLabel; }
    QString get_fileName() const { return fileName; }
    bool get_HasAttachments() const { return HasAttachments; }
    // The label contains "$main" in any letter case.
    bool isMain() const;

    // The linker appends and sorts through this reference. Positions in the list are used as
    // look-up indices later, so it must not change after the look-ups are built.
    QList<DataLocal> &localData() { return LocalDataVector; }
    const QList<DataLocal> &localData() const { return LocalDataVector; }

    // Writes the label's record with its private data.
    bool WriteAssemble(FILE *fp) const;

private:
    int globalAddress = 0;
    int localDataAddress = 0;
    int lineNumber = 0;
    QString symbolicLabel;
    QString fileName;
    bool HasAttachments = false;
    QList<DataLocal> LocalDataVector;
};
