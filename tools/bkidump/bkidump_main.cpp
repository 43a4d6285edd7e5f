// KVTBIGEN — bkidump, the index inspector: reads an index file (.BKI) with
// its own reader and shows or checks it.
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
// the word is not in it, 2 for wrong arguments.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bkidump/code_page_500.h"
#include "bkidump/index_reader.h"
#include "bkidump/index_views.h"
#include "platform/regular_file.h"

namespace {

const char kHelp[] =
    "usage: bkidump [--words | --word TEXT | --books | --catalog | --json | --verify] FILE.BKI\n"
    "Shows an index file (.BKI), read without the program that writes it.\n"
    "  (no option)   header fields, block map and counts\n"
    "  --words       every vocabulary word with its number\n"
    "  --word TEXT   the word's number, lemma relations and, per book, the sentences\n"
    "                in which it occurs\n"
    "  --books       the book table: sentence bounds and document number of each book\n"
    "  --catalog     the catalog records of every topic, as text\n"
    "  --json        the whole decoded index as one JSON object\n"
    "  --verify      checks every structural rule: exit code 0, or 1 with one line\n"
    "                per fault\n"
    "  --help        this text\n"
    "Index text is shown as UTF-8.  Exit codes: 0 sound index, 1 faults or no such\n"
    "word or unreadable file, 2 wrong arguments.\n";

int wrong(const std::string& why) {
    std::fprintf(stderr, "bkidump: %s (bkidump --help shows the usage)\n", why.c_str());
    return 2;
}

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

}  // namespace

int main(int argc, char** argv) {
    std::string mode, word, file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            print(kHelp);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--words" || a == "--word" || a == "--books" || a == "--catalog" ||
            a == "--json" || a == "--verify") {
            if (!mode.empty()) return wrong("give one of " + mode + " and " + a);
            mode = a;
            if (a == "--word") {
                if (i + 1 >= argc) return wrong("--word needs the word");
                word = argv[++i];
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return wrong("unknown option " + a);
        } else {
            if (!file.empty()) return wrong("more than one index file");
            file = a;
        }
    }
    if (file.empty()) return wrong("no index file");

    std::vector<uint8_t> bytes;
    if (!read_file(file, bytes)) {
        std::fprintf(stderr, "bkidump: cannot read %s\n", file.c_str());
        return 1;
    }
    const bkidump::Index ix = bkidump::read_index(bytes);

    if (mode == "--verify") {
        for (const std::string& f : ix.faults) print(f + "\n");
        return ix.faults.empty() ? 0 : 1;
    }
    if (mode == "--word") {
        std::string cp500, out;
        if (!bkidump::utf8_to_cp500(word, cp500) || !bkidump::word_view(ix, cp500, out)) {
            std::fprintf(stderr, "bkidump: the index has no word %s\n", word.c_str());
            return 1;
        }
        print(out);
    } else if (mode == "--words") {
        print(bkidump::words_view(ix));
    } else if (mode == "--books") {
        print(bkidump::books_view(ix));
    } else if (mode == "--catalog") {
        print(bkidump::catalog_view(ix));
    } else if (mode == "--json") {
        print(bkidump::index_json(ix).dump(2) + "\n");
    } else {
        print(bkidump::summary_view(ix, file));
    }
    for (const std::string& f : ix.faults) std::fprintf(stderr, "%s\n", f.c_str());
    return ix.faults.empty() ? 0 : 1;
}
