#pragma once
// Procedures being compiled: the innermost open one and the enclosing ones,
// each with the local data statements collected until its ENDPROC.
#include <QList>
#include <QString>

template <class T>
class INDEXREF
{
public:
    INDEXREF() = default;
    explicit INDEXREF(const T &label) : valid(1), LocalSubName(label) {}
    INDEXREF(const INDEXREF &other) = default;
    INDEXREF operator=(const INDEXREF &other)
    {
        valid = other.valid;
        localSubRefs = other.localSubRefs;
        LocalSubName = other.LocalSubName;
        return *this;
    }

    int Valid() const { return valid; }
    INDEXREF addRef(const T &text)
    {
        if (valid)
            localSubRefs.append(text);
        return *this;
    }
    T getName() const { return LocalSubName; }
    // Moves the last collected text out; 0 when none is left.
    int getTop(T &text)
    {
        if (localSubRefs.isEmpty())
            return 0;
        text = localSubRefs.takeLast();
        return 1;
    }

private:
    int valid = 0;
    QList<T> localSubRefs;
    T LocalSubName;
};

using REFLIST = INDEXREF<QString>;

extern REFLIST WorkingLocalRef;
extern QList<REFLIST> localRef;

int areWeLocal();
int add_LocalRefName(const QString &text);
int getLocalLabel(QString &label);
int getLocalRefName(QString &text);
int push_backLocalLabel(const QString &label);
int pop_backLocalLabel();
