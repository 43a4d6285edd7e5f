// KVTSCUTL — the active control block.
#include "booklib/control_block.h"

thread_local constinit SC0S* SC0 = nullptr;
