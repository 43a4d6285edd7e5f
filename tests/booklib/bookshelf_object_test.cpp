// The bookshelf object: opening it over bookshelves of 0, 1 and many books,
// selection per BKFLAG= value and list entry, addendum entries across
// segments, switching with a book, closing, its failures, and strip.
#include "booklib/bookshelf_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "support/test_support.h"

using testsupport::run_captured;

namespace {

// The first three texts go into the bookshelf file and the last one only into the book list. A
// leading blank in doc is kept, because the text is joined directly to SH and is expected back
// unchanged.
struct Group {
    std::string doc;   // text after "SH"
    std::string name;  // BKNAME= value
    std::string flag;  // BKFLAG= value
    std::string file;  // the book list's file name, empty when not selected there
};

class ShelfTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::reset_run_state();
        ASSERT_EQ(SC_sopen(1024, &pool_), 0);
    }
    void TearDown() override {
        if (SCgtoken) SC_sclose(SCgtoken);
    }

    // Writes a bookshelf of `groups` and returns its book list.
    BookList shelf(const std::vector<Group>& groups, bool final_line_end = true) {
        std::string text = "BKSTITLE=Test shelf\nBKSINDEX=IDX\nBKSLEXIS=LX\n";
        // The first list entry is the bookshelf file and the second stays empty, so the books
        // start at index 2 and the book of topic t is list entry t + 1.
        BookList list{{dir_.file("SHELF.BKS"), ""}, {"", ""}};
        for (const Group& g : groups) {
            text += "SH" + g.doc + "\nBKNAME=" + g.name +
                    "\nBKDATETIME=12/15/26 07:30:00\nBKFLAG=" + g.flag + "\n";
            // A book without a file name gets an empty stamp too, which is how the list marks a
            // book it did not select.
            list.push_back({g.file, g.file.empty() ? "" : "12/15/26 07:30:00"});
        }
        // Only the last line end is removed, so the final BKFLAG= line runs up to the end of the
        // file.
        if (!final_line_end && !text.empty()) text.pop_back();
        testsupport::write_file(dir_.file("SHELF.BKS"), text);
        return list;
    }

    SC0S* open_shelf(const BookList& list) {
        SC0S* token = nullptr;
        // The count passed takes in the two leading entries, so a shelf of one book is opened with
        // 3.
        EXPECT_EQ(SC_xopen(pool_, static_cast<int32_t>(list.size()), list, 850, &token), 0);
        return token;
    }

    void* pool_ = nullptr;
    testsupport::TempDir dir_;
};

struct Entry {
    int32_t rc;
    std::string doc, name, file;
    bool operator==(const Entry&) const = default;
};

// The test library prints an Entry through this operator when a comparison fails, with brackets
// that make leading blanks and empty texts visible.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << e.rc << " [" << e.doc << "] [" << e.name << "] [" << e.file << "]";
}

// SCgetadid reports on the current topic, so the topic is located first, and the call leaves the
// position there.
Entry entry_of(int32_t topic) {
    EXPECT_EQ(SC_loctopic(topic), 0) << topic;
    // These sizes leave room for 15 characters of the book name and 63 of the file name. Longer
    // expected values have to be cut in the same way.
    char doc[256], name[16], file[64];
    const int32_t rc = SCgetadid(doc, name, file);
    // When no entry is returned the arrays may hold nothing usable, so they are not read and the
    // texts stay empty.
    if (rc != 0) return Entry{rc, "", "", ""};
    return Entry{rc, doc, name, file};
}

TEST_F(ShelfTest, SelectionFollowsTheFlagAndTheListEntry) {
    const std::vector<Group> groups = {
        {" TQ-1", "ONE", "I", "one.BOO"},     // selected
        {" TQ-2", "TWO", "i", "two.BOO"},     // small i: not selected here
        {" TQ-3", "THREE", "X", ""},          // dropped
        {" TQ-4", "FOUR", "I", ""},           // not found by the book list
        {" TQ-5", "FIVE", "IX", "five.BOO"},  // begins with I
        {" TQ-6", "SIX", "N", ""},
    };
    SC0S* token = open_shelf(shelf(groups));
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(SC0, token);
    EXPECT_EQ(token->bkshelf, SC_KIND_BOOKSHELF);
    EXPECT_EQ(token->bkstpmax, 6);
    EXPECT_EQ(token->bks_slct, 2);
    EXPECT_EQ(token->p.curtopic, 0) << "positioned on topic 0";
    // Index 0 is the bookshelf itself, which reports as selected but is not part of bks_slct, so
    // three ones here go with a count of 2.
    const std::vector<int32_t> want = {1, 1, 0, 0, 0, 1, 0};
    for (int32_t t = 0; t <= 6; ++t) EXPECT_EQ(SC_selected(t), want[t]) << t;
    EXPECT_EQ(SC_selected(7), 0);
    EXPECT_EQ(SC_selected(-1), 0);
    // Books that are not selected keep their entries and their topic numbers, so topic t is the
    // t-th SH group whatever its flag.
    for (int32_t t = 1; t <= 6; ++t) {
        const Group& g = groups[t - 1];
        EXPECT_EQ(entry_of(t), (Entry{0, g.doc, g.name, g.file})) << t;
    }
    // Topic 0 is the bookshelf itself; beyond the last book there is no topic.
    EXPECT_EQ(entry_of(0).rc, 1);
    EXPECT_EQ(SC_loctopic(7), 1);
    uint8_t line[256];
    ASSERT_EQ(SC_loctopic(3), 0);
    EXPECT_EQ(SCgetxlin(line, 0), 1) << "a book topic has no lines";
}

TEST_F(ShelfTest, EmptyAndSingleBookShelves) {
    // The file now has just its three heading lines and the list its two leading entries, so topic
    // 0 is the only topic.
    SC0S* token = open_shelf(shelf({}));
    EXPECT_EQ(token->bkstpmax, 0);
    EXPECT_EQ(token->bks_slct, 0);
    EXPECT_EQ(SC_selected(0), 1);
    EXPECT_EQ(SC_selected(1), 0);
    EXPECT_EQ(entry_of(0).rc, 1);
    EXPECT_EQ(SC_loctopic(1), 1);
    // The shelf is closed before shelf() is called again, because that call rewrites the same
    // SHELF.BKS.
    ASSERT_EQ(SC_close(), 0);

    // The last line of the file needs no line end.
    token = open_shelf(shelf({{"DOC", "ONLY", "I", "only.BOO"}}, false));
    EXPECT_EQ(token->bkstpmax, 1);
    EXPECT_EQ(SC_selected(1), 1);
    EXPECT_EQ(entry_of(1), (Entry{0, "DOC", "ONLY", "only.BOO"}));
}

TEST_F(ShelfTest, ManyBooksContinueInFurtherSegments) {
    std::vector<Group> groups;
    for (int i = 0; i < 180; ++i) {
        const std::string n = std::to_string(i);
        // Each third book, starting with the first, gets N, which leaves 120 of 180 selected. The
        // long file names make the entries outgrow a single buffer.
        groups.push_back(
            {" DOC-" + n, "B" + n, i % 3 ? "I" : "N", "books/with/a/longer/path/B" + n + ".BOO"});
    }
    const uint16_t used_before = SCg.nextfree;
    SC0S* token = open_shelf(shelf(groups));
    EXPECT_EQ(token->bkstpmax, 180);
    EXPECT_EQ(token->bks_slct, 120);
    // The pool is fresh, so the rise of nextfree shows how many buffers the open had to allocate
    // for the first time.
    EXPECT_GE(SCg.nextfree - used_before, 4)
        << "control block, mask buffer and at least two more segments";
    for (int32_t t = 1; t <= 180; ++t) {
        const Group& g = groups[t - 1];
        ASSERT_EQ(entry_of(t), (Entry{0, g.doc, g.name, g.file})) << t;
        // Topic t was made from i = t - 1, so topics 1, 4, 7 and so on carry the flag N.
        ASSERT_EQ(SC_selected(t), (t - 1) % 3 ? 1 : 0) << t;
    }
    // Closing gives every buffer of the object back to the pool.
    ASSERT_EQ(SC_close(), 0);
    // With nextfree - 1 buffers ever allocated, equality means that none of them is still held or
    // pinned.
    EXPECT_EQ(SCg.availbufs, SCg.nextfree - 1);
}

TEST_F(ShelfTest, EntriesAreCutToTheCallersBuffers) {
    const std::string long_file = "a/" + std::string(100, 'f') + ".BOO";
    // The book name has 19 characters and the file name 106, both too long for the buffers used in
    // the first call below.
    open_shelf(shelf({{" DOCUMENT", "LONGBOOKNAME1234567", "I", long_file}}));
    ASSERT_EQ(SC_loctopic(1), 0);
    char doc[256], name[16], file[64];
    ASSERT_EQ(SCgetadid(doc, name, file), 0);
    // A buffer of 16 keeps 15 characters and the closing zero, and one of 64 keeps 63. The call
    // without sizes works to these limits.
    EXPECT_EQ(std::string(name), "LONGBOOKNAME123");
    EXPECT_EQ(std::string(file), long_file.substr(0, 63));
    char big[300];
    // With the real sizes given, the whole file name comes back, so the cut happens on reading and
    // the table keeps the full text.
    ASSERT_EQ(SCgetadid(doc, name, big, sizeof doc, sizeof name, sizeof big), 0);
    EXPECT_EQ(std::string(big), long_file);
}

TEST_F(ShelfTest, AZeroByteInAFileNameEndsItAndLeavesTheNextEntryInPlace) {
    // The length 8 has to be given, since a string made from the literal alone would stop at the
    // zero byte after three characters.
    const std::string odd("one\0.BOO", 8);  // a BKNAME= value may hold a zero byte
    open_shelf(shelf({{"D1", "ONE", "I", odd}, {"D2", "TWO", "I", "two.BOO"}}));
    EXPECT_EQ(entry_of(1), (Entry{0, "D1", "ONE", "one"}));
    // The first name shows as 3 characters but was passed as 8 bytes. A reader that moved on by
    // the wrong one of the two would find the second entry garbled.
    EXPECT_EQ(entry_of(2), (Entry{0, "D2", "TWO", "two.BOO"}));
}

TEST_F(ShelfTest, SwitchingBetweenABookAndTheShelf) {
    const bookc::CompiledBook c = bookc::compile_book_full(".codepage 500\nCTITLE=A book\n");
    const std::string path = dir_.file("ONE.BOO");
    testsupport::write_file(path, c.bytes);
    const char* pair[2] = {path.c_str(), c.stamp.c_str()};
    SC0S* book = nullptr;
    ASSERT_EQ(SC_bopen(pool_, pair, 850, &book), 0);
    SC0S* shelf_token = open_shelf(shelf({{"D1", "ONE", "I", path}, {"D2", "TWO", "N", ""}}));
    ASSERT_NE(shelf_token, nullptr);

    ASSERT_EQ(SC_setactive(book), 0);
    // Topic 2 is left unselected in the shelf, so a 1 here also shows that the shelf's selection
    // is not applied to the book.
    EXPECT_EQ(SC_selected(2), 1) << "every topic of a book is selected";
    ASSERT_EQ(SC_loctopic(0), 0);
    char doc[256], name[16], file[64];
    EXPECT_EQ(SCgetadid(doc, name, file), 1);
    char out[256];
    EXPECT_EQ(SC_getctl("CTITLE=", out), 0);
    EXPECT_STREQ(out, "A book");

    ASSERT_EQ(SC_setactive(shelf_token), 0);
    EXPECT_EQ(SC_selected(1), 1);
    EXPECT_EQ(SC_selected(2), 0);
    // The path of the temporary folder may be longer than the 63 characters that entry_of can
    // receive, so the expected name is cut as well.
    EXPECT_EQ(entry_of(1), (Entry{0, "D1", "ONE", path.substr(0, 63)}));
    ASSERT_EQ(SC_close(), 0);
    // Closing the shelf leaves no active object, so the book must be activated again before it can
    // be closed.
    ASSERT_EQ(SC_setactive(book), 0);
    ASSERT_EQ(SC_close(), 0);
}

TEST_F(ShelfTest, Failures) {
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string out;
    };
    // Besides returning the list, this call writes SHELF.BKS with a single SH group, and later
    // cases open that file.
    const BookList fewer = shelf({{"D1", "ONE", "I", "one.BOO"}});
    testsupport::make_named_pipe(dir_.file("FIFO.BKS"));
    testsupport::make_device_link(dir_.file("ZERO.BKS"), "/dev/zero");
    // The list now names two books while the file still describes one, which is the mismatch the
    // first case expects to be refused.
    BookList three = fewer;
    three.push_back({"two.BOO", "12/15/26 07:30:00"});
    const Case cases[] = {
        {"fewer SH groups than list entries", [&] { open_shelf(three); },
         "KVT0022: Fewer BookShelf addenda books than addenda file names\n"},
        {"no bookshelf file",
         [&] {
             open_shelf(BookList{{dir_.file("NONE.BKS"), ""}, {"", ""}});
         },
         "KVT0031: Unable to open BookShelf file\n"},
        {"a list of one entry",
         [&] {
             open_shelf(BookList{{dir_.file("SHELF.BKS"), ""}});
         },
         "KVT0031: Unable to open BookShelf file\n"},
        // Only a regular file is read as the bookshelf.
        {"named pipe", [&] { open_shelf(BookList{{dir_.file("FIFO.BKS"), ""}, {"", ""}}); },
         "KVT0031: Unable to open BookShelf file\n"},
        {"device", [&] { open_shelf(BookList{{dir_.file("ZERO.BKS"), ""}, {"", ""}}); },
         "KVT0031: Unable to open BookShelf file\n"},
        {"directory", [&] { open_shelf(BookList{{dir_.path(), ""}, {"", ""}}); },
         "KVT0031: Unable to open BookShelf file\n"},
        {"not a pool token",
         [&] {
             void* not_a_pool[2] = {nullptr, nullptr};  // its first word is not its own address
             SC0S* token = nullptr;
             SC_xopen(not_a_pool, 3, fewer, 850, &token);
         },
         "KVT0049: Internal processing error 203, SC_xopen\n"},
    };
    for (const Case& k : cases) {
        const auto r = run_captured(k.run);
        EXPECT_EQ(r.rc, 1) << k.name;
        EXPECT_EQ(r.out, k.out) << k.name;
        // The error exit does not return to the code that opened the file, so this checks that the
        // clean-up on that path closed it.
        EXPECT_EQ(SCbksfile, nullptr) << k.name << ": the bookshelf file was closed";
        EXPECT_EQ(SC0, nullptr) << k.name;
    }
}

// The held buffers that SCbksbufs allows are enough for the object: its
// open succeeds in a pool of exactly that many buffers besides its control
// block, and with every entry at its longest it needs them all.
TEST(ShelfPool, TheAddendumTableFitsTheBuffersAllowedForIt) {
    struct Case {
        const char* name;
        int books;
        size_t doc, name_len, file;  // lengths of every entry's texts
        bool longest;                // document number and book name as long as a line gives them
    };
    const Case cases[] = {
        {"entries at their longest", 80, 253, 248, 200, true},
        {"many short entries", 1000, 12, 8, 60, false},
        {"a mask of many bytes", 3000, 1, 1, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // This test has no fixture, so it resets the run state itself before each case and calls
        // SCreset after it.
        testsupport::reset_run_state();
        testsupport::TempDir dir;
        std::string text = "BKSTITLE=T\nBKSINDEX=IDX\nBKSLEXIS=LX\n";
        BookList list{{dir.file("SHELF.BKS"), ""}, {"", ""}};
        for (int i = 0; i < k.books; ++i) {
            std::string id = std::to_string(i);
            // The number is filled up on the left with x, so 42 at length 5 becomes xxx42. When
            // the number is already as long as n or longer, its first n digits are kept, so 2999
            // at length 1 is 2.
            auto padded = [&id](size_t n) {
                return n > id.size() ? std::string(n - id.size(), 'x') + id : id.substr(0, n);
            };
            text += "SH" + padded(k.doc) + "\nBKNAME=" + padded(k.name_len) + "\nBKFLAG=I\n";
            list.push_back({padded(k.file), "12/15/26 07:30:00"});
        }
        testsupport::write_file(dir.file("SHELF.BKS"), text);
        const uint32_t allowed = SCbksbufs(static_cast<int32_t>(list.size()), list);

        // The smallest budget whose buffers are the control block and those
        // allowed, and one buffer less.
        int32_t nk = 52;
        while (SCpoolbufs(nk) < 1 + allowed) nk += 4;
        // The loop stops at the first budget that gives at least this many buffers. A step could
        // jump past the number, and the test would then run with a buffer to spare.
        ASSERT_EQ(SCpoolbufs(nk), 1 + allowed);
        int32_t less = nk;
        while (SCpoolbufs(less) == 1 + allowed) less -= 4;

        void* pool = nullptr;
        SC0S* token = nullptr;
        auto r = run_captured([&] {
            SC_sopen(nk, &pool);
            SC_xopen(pool, static_cast<int32_t>(list.size()), list, 850, &token);
        });
        ASSERT_EQ(r.rc, 0) << r.out;
        uint32_t held = 0;
        for (uint16_t i = 1; i < SCg.nextfree; ++i) {
            if (SCg.wz[i].bfa && SCg.wz[i].cls == SC_CLS_HELD) ++held;
        }
        EXPECT_LE(held, allowed);
        // Only the longest entries must use up the allowance. For the other cases it may be higher
        // than needed, but not lower.
        if (k.longest) {
            EXPECT_EQ(held, allowed);
            // Entry k - 1 of the table, behind the segment boundaries.
            ASSERT_EQ(SC_loctopic(k.books), 0);
            // The default sizes would cut the name of 248 and the file name of 200 characters, so
            // all three buffers are larger here.
            char doc[256], name[256], file[256];
            ASSERT_EQ(SCgetadid(doc, name, file, sizeof doc, sizeof name, sizeof file), 0);
            EXPECT_EQ(std::strlen(doc), k.doc);
            EXPECT_EQ(std::strlen(name), k.name_len);
            EXPECT_EQ(std::strlen(file), k.file);
            // The shelf is opened again in a pool with a smaller buffer count and must run out,
            // which shows that the allowance is not larger than these entries need.
            r = run_captured([&] {
                SC_close();
                SC_sclose(pool);
                SC_sopen(less, &pool);
                SC_xopen(pool, static_cast<int32_t>(list.size()), list, 850, &token);
            });
            EXPECT_EQ(r.rc, 1);
            EXPECT_EQ(r.out, "KVT0049: Internal processing error 10, SC_xopen\n");
        }
        SCreset();
    }
}

TEST(Strip, RemovesThePadAtTheChosenEnds) {
    struct Case {
        const char* source;
        char what, pad;
        const char* want;
    };
    // The letter works in either case: B strips both ends, L the front and T the end. An unknown
    // letter changes nothing, so x survives with Q even though it is all pad, and 00120 with L
    // keeps its last zero.
    const Case cases[] = {
        {"  ab c  ", 'B', ' ', "ab c"},   {"  ab c  ", 'b', ' ', "ab c"},
        {"  ab c  ", 'L', ' ', "ab c  "}, {"  ab c  ", 'l', ' ', "ab c  "},
        {"  ab c  ", 'T', ' ', "  ab c"}, {"  ab c  ", 't', ' ', "  ab c"},
        {"    ", 'T', ' ', ""},           {"    ", 'B', ' ', ""},
        {"    ", 'L', ' ', ""},           {"", 'B', ' ', ""},
        {"00120", 'L', '0', "120"},       {"x", 'Q', 'x', "x"},
    };
    for (const Case& k : cases) {
        char out[32];
        strip(k.source, out, k.what, k.pad);
        EXPECT_STREQ(out, k.want) << "[" << k.source << "] " << k.what;
        // Source and result are the same array here, so strip must not overwrite characters it has
        // still to read when it moves the text forward.
        char same[32];
        std::strcpy(same, k.source);
        strip(same, same, k.what, k.pad);
        EXPECT_STREQ(same, k.want) << "in place: [" << k.source << "] " << k.what;
    }
}

}  // namespace
