// KVTSCUTL — the active control block.
#include "booklib/control_block.h"

SC0S* SC0 = nullptr;
