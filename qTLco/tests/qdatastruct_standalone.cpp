// Compiled without Qt: the shared record layouts need the standard library only.
#include "qdatastruct.h"

static_assert(sizeof(GLOBAL_DATA_REC) + sizeof(PDSATTACHMENT) + sizeof(STACKOPERATION) + sizeof(LOCAL_STACK)
                      + sizeof(INSTUCTION_SET) + sizeof(I_CODE)
                  == 30 + 28 + 24 + 18 + 24 + 12,
              "record sizes");
