// KVTBIGEN — the index file's header block in memory.
#include "indexfile/index_file.h"

#include "core/byte_order.h"

uint16_t IndexFile::blocks() const {
    return SCxGETI(header + sx1s::bkiblks);
}

void IndexFile::set_blocks(uint16_t n) {
    SCxPUTI(header + sx1s::bkiblks, n);
}
