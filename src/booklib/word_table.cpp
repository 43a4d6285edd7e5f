// KVTSCSCN / KVTSCLOC — the word tables of the active book (layout in
// word_table.h).
#include "booklib/word_table.h"

#include <algorithm>
#include <vector>

#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "core/byte_order.h"

thread_local constinit uint16_t* SCPwordshape = nullptr;
thread_local constinit uint16_t* SCPwordline = nullptr;
thread_local constinit uint32_t SCwordsgen = 0;
thread_local constinit uint32_t SCwordslimit = 0;
thread_local constinit uint8_t SCblanklow = 0;
thread_local constinit uint32_t SCwordsleft = 0;

namespace {

// The tables of one open book (the ones the pointers above name), the open
// they belong to, and the numbers of its vocabulary (first, one past last).
struct WordTables {
    uint32_t openid = 0;
    std::vector<uint16_t> shape;
    std::vector<uint16_t> line;
    uint32_t first = 0, limit = 0;
};
thread_local WordTables tables;

}  // namespace

void SCusewords() {
    const SC0S* cb = SC0;
    if (tables.shape.empty()) {
        tables.shape.assign(0x10000, kShapeUnknown);
        tables.line.assign(0x10000, kLineLenUnknown);
    }
    if (tables.openid != cb->openid) {
        // Only the numbers of the last book's vocabulary have a shape.  Hits
        // anywhere are the line decoder's to clear (it keeps the numbers it
        // marked).
        for (uint32_t k = tables.first; k < tables.limit; ++k) {
            tables.shape[k] = kShapeUnknown;
            tables.line[k] = static_cast<uint16_t>((tables.line[k] & ~kLineLenMask) | kLineLenUnknown);
        }
        tables.openid = cb->openid;
        tables.first = SCcode1 * 256u;
        tables.limit = SCxGETI(SChfmax) + 1u;
        SCwordsleft = tables.limit - tables.first;
        ++SCwordsgen;
    }
    SCPwordshape = tables.shape.data();
    SCPwordline = tables.line.data();
    SCwordslimit = SCxGETI(SChfmax) + 1u;
    SCblanklow = static_cast<uint8_t>(SCspace);
}
