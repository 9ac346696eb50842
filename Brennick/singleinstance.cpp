#include "singleinstance.h"

SingleInstance::SingleInstance(const QString &key) : m_memory(key) {}

bool SingleInstance::claim()
{
    // Attaching and detaching again removes a segment that no process is
    // attached to any more (one left by a copy that was killed).
    for (int i = 0; i < 2; ++i) {
        if (m_memory.attach())
            m_memory.detach();
    }
    return m_memory.create(1, QSharedMemory::ReadWrite);
}
