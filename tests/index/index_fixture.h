// Test helpers for the index builder: books compiled by bookc and written
// into a temporary folder, bookshelves naming them, and the clean-up of the
// book access library and work storage after runs that end through the
// error exit (which release nothing).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/book_list.h"
#include "index/build_state.h"
#include "storage/work_storage.h"
#include "support/test_support.h"

namespace indextest {

// One book group of a test bookshelf.
struct ShelfBook {
    std::string doc;       // text after "SH"
    std::string name;      // BKNAME= value
    std::string source;    // bookc source of the book
    bool selected = true;  // BKFLAG=I and named in the book list
};

class IndexTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { reset_library(); }

    // Frees what a run ended through the error exit left behind.
    void reset_library() {
        SCreset();
        SX_sclose();
        pool_ = nullptr;
    }

    // Compiles `source` into the folder; returns the book (bytes, stamp...).
    bookc::CompiledBook write_book(const std::string& name, const std::string& source) {
        bookc::CompiledBook c = bookc::compile_book_full(source);
        testsupport::write_file(dir.file(name), c.bytes);
        return c;
    }

    // Opens a book file of the folder as the active book of a fresh pool.
    SC0S* open_book(const std::string& name, const std::string& stamp) {
        if (!pool_) SC_sopen(1024, &pool_);
        const std::string path = dir.file(name);
        const char* pair[2] = {path.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool_, pair, 850, &book);
        return book;
    }

    // Compiles and opens `source`.
    bookc::CompiledBook open_source(const std::string& source, const std::string& name = "B.BOO") {
        bookc::CompiledBook c = write_book(name, source);
        open_book(name, c.stamp);
        return c;
    }

    // Writes a bookshelf "SHELF.BKS" over `books` (each compiled into
    // BOOKn.BOO) and returns its book list.  `header` replaces the usual
    // BKSTITLE=/BKSINDEX=/BKSLEXIS=/BKIBOOKS= records when given.
    BookList write_shelf(const std::vector<ShelfBook>& books,
                         const std::string& header =
                             "BKSTITLE=Test shelf\nBKSINDEX=TESTIDX\n"
                             "BKSLEXIS=LEX\nBKIBOOKS=0\n") {
        std::string text = header;
        BookList list{{dir.file("SHELF.BKS"), ""}, {"", ""}};
        for (size_t i = 0; i < books.size(); ++i) {
            const ShelfBook& b = books[i];
            const std::string file = "BOOK" + std::to_string(i + 1) + ".BOO";
            const bookc::CompiledBook c = write_book(file, b.source);
            text += "SH" + b.doc + "\nBKNAME=" + b.name + "\nBKDATETIME=" + c.stamp +
                    "\nBKFLAG=" + (b.selected ? "I" : "") + "\n";
            if (b.selected) {
                list.push_back({dir.file(file), c.stamp});
            } else {
                list.push_back({"", ""});
            }
        }
        testsupport::write_file(dir.file("SHELF.BKS"), text);
        return list;
    }

    testsupport::TempDir dir;
    void* pool_ = nullptr;
};

}  // namespace indextest
