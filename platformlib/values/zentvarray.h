#pragma once
// The value containers of the bus.
#include "platform_global.h"

#include <QList>
#include <QMetaType>
#include <QVarLengthArray>
#include <QVariant>

// A growable array of values; 256 elements live in place, more on the heap.
class PLATFORM_EXPORT ZentVArray : public QVarLengthArray<QVariant, 256>
{
public:
    ZentVArray() = default;
    explicit ZentVArray(int size) : QVarLengthArray<QVariant, 256>(size) {}
    ZentVArray(std::initializer_list<QVariant> values) : QVarLengthArray<QVariant, 256>(values) {}
    ZentVArray(const QVarLengthArray<QVariant, 256> &other) : QVarLengthArray<QVariant, 256>(other) {}
    // Copies numbers as plain bytes (see copyOver()).
    ZentVArray(const ZentVArray &other) : QVarLengthArray<QVariant, 256>() { assign(other.constData(), other.size()); }
    ZentVArray &operator=(const ZentVArray &other)
    {
        if (this != &other)
            assign(other.constData(), other.size());
        return *this;
    }

    bool operator==(const ZentVArray &other) const;
    bool operator!=(const ZentVArray &other) const { return !(*this == other); }

    // Copies count values over to[0..count-1], as QVariant's assignment
    // does, but a number (or nothing) over a number (or nothing) as the
    // plain bytes QVariant itself would copy, without its calls per value.
    static void copyOver(QVariant *to, const QVariant *from, int count);

private:
    void assign(const QVariant *values, int count);
};

// The same array form holding flags.
class PLATFORM_EXPORT ZentBoolArray : public QVarLengthArray<bool, 256>
{
public:
    ZentBoolArray() = default;
    explicit ZentBoolArray(int size) : QVarLengthArray<bool, 256>(size) {}
    ZentBoolArray(std::initializer_list<bool> values) : QVarLengthArray<bool, 256>(values) {}
};

// The list form of the same values.
typedef QList<QVariant> ZentList;

Q_DECLARE_METATYPE(ZentVArray)
Q_DECLARE_METATYPE(ZentBoolArray)

namespace platform {
// Registers the bus types for queued connections and QVariant. Runs when the
// library loads; calling it again is harmless.
PLATFORM_EXPORT void registerMetaTypes();
} // namespace platform
