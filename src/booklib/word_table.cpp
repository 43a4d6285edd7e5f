// KVTSCSCN / KVTSCLOC — the word word_tables() of the active book (layout in
// word_table.h).
#include "booklib/word_table.h"

#include <algorithm>
#include <vector>

#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "core/byte_order.h"
#include "core/thread_state.h"

thread_local constinit uint16_t* SCPwordshape = nullptr;
thread_local constinit uint16_t* SCPwordline = nullptr;
thread_local constinit uint32_t SCwordsgen = 0;
thread_local constinit uint32_t SCwordslimit = 0;
thread_local constinit uint8_t SCblanklow = 0;
thread_local constinit uint32_t SCwordsleft = 0;

namespace {

// The word_tables() of one open book (the ones the pointers above name), the open
// they belong to, and the numbers of its vocabulary (first, one past last).
struct WordTables {
    uint32_t openid = 0;
    std::vector<uint16_t> shape;
    std::vector<uint16_t> line;
    uint32_t first = 0, limit = 0;
};
// This thread's (core/thread_state.h).
WordTables& word_tables() {
    return kvt::thread_state<WordTables>();
}

}  // namespace

void SCusewords() {
    const SC0S* cb = SC0;
    if (word_tables().shape.empty()) {
        word_tables().shape.assign(0x10000, kShapeUnknown);
        word_tables().line.assign(0x10000, kLineLenUnknown);
    }
    if (word_tables().openid != cb->openid) {
        // Only the numbers of the last book's vocabulary have a shape.  Hits
        // anywhere are the line decoder's to clear (it keeps the numbers it
        // marked).
        for (uint32_t k = word_tables().first; k < word_tables().limit; ++k) {
            word_tables().shape[k] = kShapeUnknown;
            word_tables().line[k] = static_cast<uint16_t>((word_tables().line[k] & ~kLineLenMask) | kLineLenUnknown);
        }
        word_tables().openid = cb->openid;
        word_tables().first = SCcode1 * 256u;
        word_tables().limit = SCxGETI(SChfmax) + 1u;
        SCwordsleft = word_tables().limit - word_tables().first;
        ++SCwordsgen;
    }
    SCPwordshape = word_tables().shape.data();
    SCPwordline = word_tables().line.data();
    SCwordslimit = SCxGETI(SChfmax) + 1u;
    SCblanklow = static_cast<uint8_t>(SCspace);
}
