#pragma once
// A small keyed table kept in memory and mirrored in one file: column headers
// and rows of values under text keys. Every change is written back to the
// file by the thread that owns the table.
#include "recursivelock.h"
#include "zentvarray.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariant>

class Resident : public QObject
{
    Q_OBJECT
public:
    // Reads the table from FileName when that file opens for reading; a
    // missing or unreadable file leaves the table empty.
    explicit Resident(QString FileName, QObject *parent = nullptr);
    // A copy of i1's headers and rows without a file; it stores nothing until
    // SetFileName gives it one.
    Resident(Resident *i1, QObject *parent);
    explicit Resident(QObject *parent = nullptr);
    // Emits signal_quit(); pending changes are not written.
    ~Resident() override;

    // Takes the file name, loads the file when it is readable, and always
    // stores the table (at once in the owning thread).
    virtual bool SetFileName(QString FileName);

    bool WriteHeaders(QList<QString> headers);
    bool WriteDataBase(QMap<QString, QList<QVariant>> database);
    bool WriteValues(QMap<QString, QList<QVariant>> v);
    bool WriteValues(QString key, ZentList v);
    bool WriteValues(QString key, ZentVArray v);

    QList<QString> ReadHeaders();
    QMap<QString, QList<QVariant>> ReadDatabase();
    ZentVArray ReadValues(QString key);
    ZentList ReadValueList(QString key);
    // The stored row, or defaults (then stored under key) when forcenew is
    // set or the row is missing or empty.
    ZentVArray ReadValues(QString key, ZentVArray defaults, bool forcenew);
    ZentVArray ReadValues(QString key, ZentList defaults, bool forcenew);
    // Element index of the row; invalid when the row or the element is missing.
    QVariant GetValue(QString key, int index);

signals:
    void signal_quit();
    void signal_databaseChanged();
    void signal_storeValue();

private slots:
    void slot_storeValue();

private:
    template <class Apply>
    bool change(Apply apply);
    // Replaces headers and rows by the file's content; under the write lock.
    bool load(const QString &name);
    void connectStore();

    QString fileName;
    QList<QString> Headers;
    QMap<QString, QList<QVariant>> DataBase;
    RecursiveLock lock;
    bool dirtyFlag = false;
    // A store has been signalled and has not run yet.
    bool storePending = false;
    // The content was set by a write operation rather than loaded (or not
    // found) in a file: such a table replaces its file even when it has no
    // rows, so that deleted rows stay deleted.
    bool written = false;
};
