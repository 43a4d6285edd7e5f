// KVTSCMNG — the book access library's error routine.
#include "booklib/book_error.h"

#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "driver/error_exit.h"

std::FILE* SCbksfile = nullptr;

namespace {
bool in_error = false;  // set while the files are being closed
int32_t first_code = 0;
}  // namespace

void SCerror(int32_t code) {
    if (!in_error) {
        in_error = true;
        first_code = code;
        if (SCbksfile) {
            std::FILE* f = SCbksfile;
            SCbksfile = nullptr;
            std::fclose(f);
        }
        if (SC0 && SC0->gslink == SCg.gsaddr && SCispool(SC0->gslink)) {
            SCclose();
        } else if (SC0) {  // not a file of the working pool: only let go of its handle
            if (SC0->bfileid) std::fclose(SC0->bfileid);
            SC0->bfileid = nullptr;
            SC0 = nullptr;
        }
    }
    in_error = false;
    SC_error(-first_code, SCopname);
}
