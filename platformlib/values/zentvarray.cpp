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
