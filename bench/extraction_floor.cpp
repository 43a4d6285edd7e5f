// The floor of book word extraction, beside the extraction itself.
//
//   extraction_floor SHELF.BKS      (in the bookshelf's folder)
//
// For every selected book of the bookshelf, read through the book access
// library, two passes one after the other (the book's blocks in the page
// cache for both):
//   floor       open the book, decode every sentence's word codes (the
//               sentence walk, which decodes and checks each line) and
//               append each sentence's number to its word's list (once per
//               sentence), close the book
//   extraction  what the index build does with the book before the merge,
//               as a thread that reads books ahead does it: open, classify
//               the vocabulary, the lemma pairs, the occurrence chains and
//               every word's encoded location list, close
// and prints their CPU times over the whole shelf and the ratio (the goal
// is at most 1.5).  bench/run_benchmark.py runs it on its shelves.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "bookshelf/bookshelf_list.h"
#include "core/byte_order.h"
#include "core/run_end.h"
#include "core/switches.h"
#include "index/book_pipeline.h"
#include "index/book_text_reader.h"
#include "index/build_state.h"
#include "storage/work_storage.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void open_book(void* pool, const BookListEntry& b) {
    const char* pair[2] = {b.file_name.c_str(), b.date_time.c_str()};
    SC0S* token = nullptr;
    SC_bopen(pool, pair, 850, &token);
}

// Decodes every sentence of the book and keeps, per word number, the
// numbers of the sentences it occurs in.  Returns the words decoded.
uint64_t floor_pass(void* pool, const BookListEntry& b, std::vector<std::vector<uint32_t>>& lists) {
    open_book(pool, b);
    const uint16_t code1 = SCcode1;
    const uint8_t* uhf = SCPuhf;
    for (auto& l : lists) l.clear();
    TextReaderState r;
    BKSENT e;
    initNSent(r);
    uint64_t words = 0;
    while (NextSent(r, e) == 0) {
        const uint32_t n = r.sentences.NxS_lastnum + (static_cast<uint32_t>(r.sentences.NxS_type) << 28);
        const SC0S* cb = SC0;
        for (int wi = 1; wi < cb->wcount; ++wi) {
            const uint8_t* p = cb->words[wi].wnum;
            const uint16_t wn = p[0] < code1 ? SCxGETI(uhf + 2 * p[0]) : SCxGETI(p);
            std::vector<uint32_t>& l = lists[wn];
            if (l.empty() || l.back() != n) l.push_back(n);
        }
        words += static_cast<uint64_t>(cb->wcount > 0 ? cb->wcount - 1 : 0);
    }
    SC_close();
    return words;
}

// The extraction of a reader thread; the bytes of its lists.
size_t extraction_pass(void* pool, const BookListEntry& b, BuildState& st) {
    open_book(pool, b);
    ReadBook out;
    extract_ahead(st, out, [](size_t) { return true; });
    SC_close();
    ST_close();
    return out.lists.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: extraction_floor SHELF.BKS (in the bookshelf's folder)\n");
        return 2;
    }
    try {
        reset_switches();
        int32_t nfiles = 0, indexed = 0;
        std::string shelf = argv[1], qual, wq, outbki;
        const BookList books = booklist(nfiles, indexed, shelf, qual, wq, outbki);
        void* pool = nullptr;
        SC_sopen(128, &pool);
        SX_sopen(bki_part, 262140, nullptr, nullptr);
        auto st = std::make_unique<BuildState>();
        st->bki_cur_book = 1;
        st->pBKSENT.assign(2, BKSENT{});
        std::vector<std::vector<uint32_t>> lists(65536);
        double floor_s = 0, extraction_s = 0;
        uint64_t words = 0;
        size_t list_bytes = 0, n = 0;
        for (size_t i = 2; i < books.size(); ++i) {
            if (books[i].file_name.empty()) continue;
            const double t0 = cpu_seconds();
            words += floor_pass(pool, books[i], lists);
            const double t1 = cpu_seconds();
            list_bytes += extraction_pass(pool, books[i], *st);
            const double t2 = cpu_seconds();
            floor_s += t1 - t0;
            extraction_s += t2 - t1;
            ++n;
        }
        SX_abandon();
        SC_sclose(pool);
        std::printf("%zu books, %llu words: floor %.3f s, extraction %.3f s, ratio %.2f (lists %zu bytes)\n", n,
                    static_cast<unsigned long long>(words), floor_s, extraction_s,
                    floor_s > 0 ? extraction_s / floor_s : 0.0, list_bytes);
        return 0;
    } catch (const kvt::RunEnd& end) {
        std::fprintf(stderr, "extraction_floor: the run ended with code %d (%s)\n", end.code, end.text.c_str());
        return 1;
    }
}
