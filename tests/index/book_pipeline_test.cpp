// The reader threads of a build: a book read ahead holds what the build's
// own extraction of it holds; a book they cannot read (damaged, or too
// large for a reader's work storage) is handed over as not read, and the
// books after it are read; after stop() nothing is handed over; and the
// readers say nothing whatever they meet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/switches.h"
#include "index/book_pipeline.h"
#include "index/build_state.h"
#include "storage/work_storage.h"
#include "support/test_support.h"

namespace {

std::string source(int n, int distinct_words) {
    std::string text = ".date 02/03/26\n.time 04:05:06\nCDOCNUM=P-" + std::to_string(n) + "\nCTITLE=Book " +
                       std::to_string(n) + "\n.lemma words word\n.topic\nST Start\n";
    for (int i = 0; i < distinct_words; i += 8) {
        text += " word words";
        for (int k = i; k < i + 8 && k < distinct_words; ++k) text += " w" + std::to_string(k) + "x" + std::to_string(n);
        text += ".\n";
    }
    return text;
}

struct Shelf {
    testsupport::TempDir dir;
    std::vector<BookPipeline::Book> books;

    void add(const std::string& bytes_or_source, bool compiled_source = true) {
        const std::string name = dir.file("B" + std::to_string(books.size() + 1) + ".BOO");
        if (compiled_source) {
            const bookc::CompiledBook b = bookc::compile_book_full(bytes_or_source);
            testsupport::write_file(name, b.bytes);
            books.push_back({name, b.stamp});
        } else {
            testsupport::write_file(name, bytes_or_source);
            books.push_back({name, "02/03/26 04:05:06"});
        }
    }
};

// The build's own extraction of a book, on this thread, as a reader does it.
std::unique_ptr<ReadBook> extract_here(const BookPipeline::Book& book) {
    void* pool = nullptr;
    SC_sopen(128, &pool);
    SX_sopen(bki_part, 20000, nullptr, nullptr);
    auto st = std::make_unique<BuildState>();
    st->bki_cur_book = 1;
    st->pBKSENT.assign(2, BKSENT{});
    const char* pair[2] = {book.file_name.c_str(), book.date_time.c_str()};
    SC0S* token = nullptr;
    SC_bopen(pool, pair, 850, &token);
    auto out = std::make_unique<ReadBook>();
    EXPECT_TRUE(extract_ahead(*st, *out, [](size_t) { return true; }));
    SC_close();
    SX_abandon();
    SC_sclose(pool);
    return out;
}

// What the merge reads of a book word table: each entry's status byte and,
// in bytes 2-3, a table index or whether the word has an occurrence node
// (whose buffer number depends on the reader's pool, not on the book).
std::vector<uint32_t> table_view(const std::vector<uint8_t>& bwt) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i + 3 < bwt.size(); i += 4) {
        const uint8_t s = bwt[i] & kBwtStatusMask;
        const uint32_t low = uint32_t{bwt[i + 2]} | (uint32_t{bwt[i + 3]} << 8);
        const bool node_view = s == kBwtWord || s == kBwtLemma || s == kBwtLemmaVariant;
        v.push_back((uint32_t{bwt[i]} << 24) | (node_view ? (low != 0) : (uint32_t{bwt[i + 1]} << 16 | low)));
    }
    return v;
}

BookPipeline::Settings settings(int readers, int32_t pool_kilobytes) {
    BookPipeline::Settings s;
    s.readers = readers;
    s.pool_kilobytes = pool_kilobytes;
    s.budget = 1 << 20;
    return s;
}

class BookPipelineTest : public testing::Test {
  protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }
};

TEST_F(BookPipelineTest, BooksReadAheadHoldWhatTheBuildWouldMakeAndTheRestAreLeftToIt) {
    Shelf shelf;
    shelf.add(source(1, 40));
    shelf.add(std::string(3 * 4096, '\x5A'), false);  // no book at all
    shelf.add(source(3, 6000));                        // too large for a reader's pool
    shelf.add(source(4, 60));
    std::vector<std::unique_ptr<ReadBook>> taken(shelf.books.size());
    const testsupport::RunResult quiet = testsupport::run_captured([&] {
        // A reader's pool of 64 buffers: the maps of its stores and a small
        // book's nodes, chains and stack, but not 6,000 words' nodes.
        BookPipeline pipeline(shelf.books, settings(2, 4 * 64));
        for (size_t k = 0; k < shelf.books.size(); ++k) taken[k] = pipeline.take(k);
    });
    EXPECT_EQ(quiet.rc, 0);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(taken[1], nullptr);
    EXPECT_EQ(taken[2], nullptr);
    {
        // With room enough the large book is read ahead too.
        BookPipeline roomy({shelf.books[2]}, settings(1, 4 * 2000));
        EXPECT_NE(roomy.take(0), nullptr);
    }
    for (size_t k : {size_t{0}, size_t{3}}) {
        ASSERT_NE(taken[k], nullptr) << k;
        const std::unique_ptr<ReadBook> want = extract_here(shelf.books[k]);
        EXPECT_EQ(taken[k]->vocabulary, want->vocabulary) << k;
        EXPECT_EQ(table_view(taken[k]->bwt), table_view(want->bwt)) << k;
        EXPECT_EQ(taken[k]->bxt, want->bxt) << k;
        EXPECT_EQ(taken[k]->list_at, want->list_at) << k;
        EXPECT_EQ(taken[k]->lists, want->lists) << k;
        EXPECT_GT(taken[k]->lists.size(), 40u) << k;
        EXPECT_EQ(taken[k]->bksent.txt, want->bksent.txt) << k;
    }
}

// Readers whose pools share a room: a book too large for a reader's share
// is read ahead when the others leave it the room, and left to the build
// when the shared room is too small for it, however large the pools.
TEST_F(BookPipelineTest, ALargeBookTakesTheRoomTheReadersShare) {
    Shelf shelf;
    shelf.add(source(1, 40));
    shelf.add(source(2, 6000));
    shelf.add(source(3, 50));
    for (const int32_t shared : {4 * 2000, 4 * 64}) {
        BookPipeline::Settings s = settings(2, 4 * 2000);
        s.shared_kilobytes = shared;
        std::vector<std::unique_ptr<ReadBook>> taken(shelf.books.size());
        const testsupport::RunResult quiet = testsupport::run_captured([&] {
            BookPipeline pipeline(shelf.books, s);
            for (size_t k = 0; k < shelf.books.size(); ++k) taken[k] = pipeline.take(k);
        });
        EXPECT_EQ(quiet.rc, 0);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(taken[1] != nullptr, shared == 4 * 2000) << shared;
        if (taken[1]) {
            const std::unique_ptr<ReadBook> want = extract_here(shelf.books[1]);
            EXPECT_EQ(taken[1]->lists, want->lists);
            EXPECT_EQ(taken[1]->list_at, want->list_at);
        }
    }
}

TEST_F(BookPipelineTest, AfterStopNothingIsHandedOver) {
    Shelf shelf;
    for (int n = 1; n <= 6; ++n) shelf.add(source(n, 50));
    BookPipeline pipeline(shelf.books, settings(3, 4 * 400));
    EXPECT_NE(pipeline.take(0), nullptr);
    pipeline.stop();
    for (size_t k = 1; k < shelf.books.size(); ++k) EXPECT_EQ(pipeline.take(k), nullptr) << k;
}

}  // namespace
