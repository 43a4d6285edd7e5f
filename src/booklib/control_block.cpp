// KVTSCUTL — the active control block.
#include "booklib/control_block.h"

thread_local SC0S* SC0 = nullptr;
