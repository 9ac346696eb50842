#pragma once
// One running copy per computer: a 1-byte shared memory segment under a
// fixed key, held for the life of the object. A segment left behind by a
// copy that ended without releasing it is cleared first.
#include <QSharedMemory>
#include <QString>

class SingleInstance
{
public:
    explicit SingleInstance(const QString &key);
    // True when this process now holds the segment; false when another
    // running copy holds it (or it could not be made).
    bool claim();
    QString errorString() const { return m_memory.errorString(); }

private:
    QSharedMemory m_memory;
};
