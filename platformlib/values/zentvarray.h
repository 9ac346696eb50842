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

    bool operator==(const ZentVArray &other) const;
    bool operator!=(const ZentVArray &other) const { return !(*this == other); }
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
