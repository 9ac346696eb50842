#include "ideresources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerIdeResources()
{
    Q_INIT_RESOURCE(qtolvproject);
}

void initIdeResources()
{
    static const bool done = (registerIdeResources(), true);
    Q_UNUSED(done)
}
