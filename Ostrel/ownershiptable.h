#pragma once
// The rules of the host's ownership table: the three forms of an ownership
// mode (stored number, text in the table, registry mode), the name filter,
// and filling rows of the table so that a name always stays beside its own
// mode, also while the operator has the table sorted by a column.
#include "publicationregistration.h"

#include <QString>
#include <QVariant>

class QTableWidget;

class OwnershipTable
{
public:
    // 0 "Owner", 1 "Local", every other number "NotEntered".
    static QString modeText(int mode);
    // Lower-cased text containing "owner": 0; else containing "local": 1; else 2.
    static int modeNumber(const QString &text);
    // A stored value as a mode number; a value that is no number reads as 2
    // (not entered), never as owner.
    static int storedMode(const QVariant &value);
    static PublicationRegistration::LASTCHANCEMODE registryMode(int mode);
    // Whether the wildcard pattern (case-sensitive; "*", "?" and "[...]")
    // matches the whole name. An invalid pattern matches nothing.
    static bool matches(const QString &pattern, const QString &name);

    // Appends a row of name and mode text; returns the row where it stands
    // once the table's sorting has placed it.
    static int appendRow(QTableWidget *table, const QString &name, const QString &mode);
    // Overwrites both cells of an existing row; returns the row where the
    // name stands afterwards.
    static int setRow(QTableWidget *table, int row, const QString &name, const QString &mode);
    // Overwrites the mode cell of an existing row.
    static void setMode(QTableWidget *table, int row, const QString &mode);

    // Turns the table's sorting off for the life of the object; when it was
    // on, it is turned on again at the end, which sorts the rows whole.
    class SortingPause
    {
    public:
        explicit SortingPause(QTableWidget *table);
        ~SortingPause();
        SortingPause(const SortingPause &) = delete;
        SortingPause &operator=(const SortingPause &) = delete;

    private:
        QTableWidget *m_table;
        bool m_wasSorting;
    };
};
