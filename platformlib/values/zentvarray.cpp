/*
 * Compares and copies value arrays and registers the bus types with Qt. assign() sizes the array
 * and lets copyOver() fill it; the registration runs by itself when the library loads.
 */
#include "zentvarray.h"

bool ZentVArray::operator==(const ZentVArray &other) const
{
    if (size() != other.size())
        return false;
    for (int i = 0; i < size(); ++i) {
        if (at(i) != other.at(i))
            return false;
    }
    return true;
}

void ZentVArray::copyOver(QVariant *to, const QVariant *from, int count)
{
    for (int i = 0; i < count; ++i) {
        // One OR tests both sides: QVariant::Char is 7, so the result stays at most 7 only when
        // both types do. Double (6) over Bool (1) gives 7 and is copied plainly; a string on
        // either side is not.
        QVariant::Private &t = to[i].data_ptr();
        const QVariant::Private &f = from[i].data_ptr();
        // Numbers up to QVariant::Char live in place and own nothing.
        if (Q_LIKELY((t.is_shared | f.is_shared) == 0 && (t.type | f.type) <= QVariant::Char))
            t = f;
        else
            to[i] = from[i];
    }
}

void ZentVArray::assign(const QVariant *values, int count)
{
    // Added values start as invalid ones, which own nothing either.
    resize(count);
    copyOver(data(), values, count);
}

namespace platform {

void registerMetaTypes()
{
    qRegisterMetaType<ZentVArray>("ZentVArray");
    qRegisterMetaType<ZentVArray>("ZentVArray&");
    qRegisterMetaType<ZentBoolArray>("ZentBoolArray");
    qRegisterMetaType<ZentList>("ZentList");
    qRegisterMetaType<qint16>("qint16");
}

} // namespace platform

static void registerAtLoad()
{
    platform::registerMetaTypes();
}
Q_CONSTRUCTOR_FUNCTION(registerAtLoad)
