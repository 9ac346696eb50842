/*
 * Keeps a stack of open procedures: WorkingLocalRef is the innermost one, localRef holds those
 * around it.
 */
#include "localreferences.h"

REFLIST WorkingLocalRef;
QList<REFLIST> localRef;

int areWeLocal()
{
    return WorkingLocalRef.Valid() ? 1 : 0;
}

int add_LocalRefName(const QString &text)
{
    WorkingLocalRef.addRef(text);
    return 1;
}

int getLocalLabel(QString &label)
{
    if (!WorkingLocalRef.Valid()) {
        label.clear();
        return 0;
    }
    label = WorkingLocalRef.getName();
    return 1;
}

int getLocalRefName(QString &text)
{
    // Texts come back last in, first out, and each call removes one.
    if (!WorkingLocalRef.Valid())
        return 0;
    return WorkingLocalRef.getTop(text);
}

int push_backLocalLabel(const QString &label)
{
    if (WorkingLocalRef.Valid())
        localRef.append(WorkingLocalRef);
    WorkingLocalRef = REFLIST(label);
    return 1;
}

int pop_backLocalLabel()
{
    // With no enclosing procedure left, an invalid REFLIST takes over and areWeLocal gives 0.
    if (localRef.isEmpty())
        WorkingLocalRef = REFLIST();
    else
        WorkingLocalRef = localRef.takeLast();
    return 1;
}
