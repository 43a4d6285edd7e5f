// KVTSCMNG — the book access library's error routine.
#include "booklib/book_error.h"

#include "booklib/book_file.h"
#include "booklib/bookshelf_object.h"
#include "core/error_exit.h"

thread_local constinit const char* SCopname = "";

namespace {
thread_local bool in_error = false;  // set while the files are being closed
thread_local constinit int32_t first_code = 0;
}  // namespace

void SCerror(int32_t code) {
    if (!in_error) {
        in_error = true;
        first_code = code;
        SCerror_closeshelf();
        SCerror_closeactive();
    }
    in_error = false;
    SC_error(first_code, SCopname);
}
