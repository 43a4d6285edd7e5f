// bkidump, the index inspector: reads an index file (.BKI) with the
// index reader (src/indexread) and shows or checks it.
//
//   bkidump FILE.BKI              header fields, block map, counts
//   bkidump --words FILE.BKI      every vocabulary word with its number
//   bkidump --word TEXT FILE.BKI  a word: number, lemmas, sentences per book
//   bkidump --books FILE.BKI      the book table
//   bkidump --catalog FILE.BKI    the catalog records as text
//   bkidump --json FILE.BKI       the whole decoded index as one JSON object
//   bkidump --verify FILE.BKI     every structural rule; one line per fault
//
// Exit code 0 for a sound index, 1 when the index has faults (listed on
// standard error, or on standard output by --verify) or cannot be read or
// the word is not in it, 2 for wrong arguments.  The command line's table:
// cli/bkidump_options.cpp.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "indexread/code_page_500.h"
#include "indexread/index_reader.h"
#include "indexread/index_views.h"
#include "cli/tool_tables.h"
#include "platform/regular_file.h"

namespace {

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The bytes of a regular file; a directory, pipe or device is refused at once.
bool read_file(const std::string& name, std::vector<uint8_t>& bytes) {
    std::FILE* f = platform::open_regular_file(name, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// The options that choose what is shown: at most one (none: the summary).
const char* const kModes[] = {"--words", "--word", "--books", "--catalog", "--json", "--verify"};

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(cli::bkidump_tool());
    if (const auto rc = line.parse(argc, argv)) return *rc;
    std::string mode;
    for (const char* m : kModes) {
        if (!line.given(m)) continue;
        if (!mode.empty()) return line.wrong("give one of " + mode + " and " + m);
        mode = m;
    }
    const std::string word = mode == "--word" ? line.value("--word") : std::string();
    const std::string file = line.operand("FILE.BKI");
    if (file.empty()) return line.wrong("no index file");

    std::vector<uint8_t> bytes;
    if (!read_file(file, bytes)) {
        std::fprintf(stderr, "bkidump: cannot read %s\n", file.c_str());
        return 1;
    }
    const indexread::Index ix = indexread::read_index(bytes);

    if (mode == "--verify") {
        for (const std::string& f : ix.faults) print(f + "\n");
        return ix.faults.empty() ? 0 : 1;
    }
    if (mode == "--word") {
        std::string cp500, out;
        if (!indexread::utf8_to_cp500(word, cp500) || !indexread::word_view(ix, cp500, out)) {
            std::fprintf(stderr, "bkidump: the index has no word %s\n", word.c_str());
            return 1;
        }
        print(out);
    } else if (mode == "--words") {
        print(indexread::words_view(ix));
    } else if (mode == "--books") {
        print(indexread::books_view(ix));
    } else if (mode == "--catalog") {
        print(indexread::catalog_view(ix));
    } else if (mode == "--json") {
        print(indexread::index_json(ix).dump(2) + "\n");
    } else {
        print(indexread::summary_view(ix, file));
    }
    for (const std::string& f : ix.faults) std::fprintf(stderr, "%s\n", f.c_str());
    return ix.faults.empty() ? 0 : 1;
}
