// KVTBIMAI — fuzzing the index inspector's reader: any bytes as an index
// file, read and checked as `bkidump --verify` does and shown in every view
// the inspector has.  No input may crash it, hang it or leak.
#include <cstdint>
#include <string>
#include <vector>

#include "bkidump/index_reader.h"
#include "bkidump/index_views.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    const bkidump::Index ix = bkidump::read_index(std::vector<uint8_t>(data, data + size));
    std::string out = bkidump::summary_view(ix, "FUZZ.BKI");
    out += bkidump::words_view(ix);
    out += bkidump::books_view(ix);
    out += bkidump::catalog_view(ix);
    out += bkidump::index_json(ix).dump(2);
    volatile size_t shown = out.size();  // every view made in full
    (void)shown;
    return 0;
}
