// KVTSCMNG — the book access library's error routine.
#include "booklib/book_error.h"

#include "driver/error_exit.h"

void SCerror(int32_t code) { SC_error(-code, ""); }
