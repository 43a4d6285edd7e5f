// Fuzzing the index reader (src/indexread): any bytes as an index
// file, read and checked as `bkidump --verify` does and shown in every view
// the inspector has.  No input may crash it, hang it or leak.
#include <cstdint>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "indexread/index_views.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    const indexread::Index ix = indexread::read_index(std::vector<uint8_t>(data, data + size));
    std::string out = indexread::summary_view(ix, "FUZZ.BKI");
    out += indexread::words_view(ix);
    out += indexread::books_view(ix);
    out += indexread::catalog_view(ix);
    out += indexread::index_json(ix).dump(2);
    volatile size_t shown = out.size();  // every view made in full
    (void)shown;
    return 0;
}
