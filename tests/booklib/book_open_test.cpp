// Opening, activating, describing and closing books: header globals, format
// versions and code pages, the bookshelf stamp, the date and time text, the
// special-word and lemma tables, and the failures of open and activation.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"

using booktest::BookTest;
using booktest::word_lines;
using testsupport::run_captured;

namespace {

// Source shared by most of the tests, which put directives such as .codepage in front of it. Its
// fixed date and time give the stamp "12/15/26 07:30:00" that the stamp and date tests spell out,
// and the look-up tests need the word hive in it, so a change here reaches well beyond one test.
const char* kSmall =
    ".date 12/15/26\n.time 07:30:00\n"
    "CTITLE=Keeping Bees\n"
    ".topic\n"
    "ST Getting started\n"
    " Bees live in colonies. A colony has one queen.\n"
    ".topic\n"
    "SI hive\n"
    " The hive is a wooden box.\n"
    ".special hive 1 2 3\n"
    ".special Bees 0 4 5\n"
    ".lemma Bees bee\n"
    ".lemma colonies colony\n";

// Every buffer that has storage is on the replacement ring: nothing pinned,
// held or owned by a file.
bool pool_is_idle() {
    // Buffers 1 to nextfree - 1 are the ones with storage: with nextfree at 4, the ring has to
    // hold 3.
    if (SCg.availbufs != SCg.nextfree - 1) return false;
    // The count alone would accept a buffer that is on the ring but still tagged with a book's
    // block, so both owner fields must be clear as well.
    for (uint16_t i = 1; i < SCg.nextfree; ++i) {
        if (SCg.wz[i].book || SCg.wz[i].block) return false;
    }
    return true;
}

TEST_F(BookTest, OpenSetsTheActiveBookFromItsHeader) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    SC0S* token = open(book);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(SC0, token);
    EXPECT_EQ(token->pagblks, book.pagblks);
    // The book's block 1 starts after frstb leading blocks, so the length covers both: frstb 1 and
    // pagblks 3 give 4 * 4096 = 16384 bytes.
    EXPECT_EQ(token->file_len, (book.frstb + book.pagblks) * 4096);
    EXPECT_EQ(SCcode1, book.code1);
    // The highest word number is the base code1 * 256 plus the word count less one: code1 200 with
    // 300 words gives 51200 + 299 = 51499.
    EXPECT_EQ(SCxGETI(SChfmax), book.code1 * 256 + book.words.size() - 1);
    EXPECT_EQ(SCchmax, book.chmax);
    EXPECT_EQ(SCchcnt, book.chcnt);
    EXPECT_EQ(SCchstrt, book.chblk);
    EXPECT_EQ(SCtpmax, book.tpmax);
    // One bit for each number from 0 to chmax, rounded up to whole bytes: chmax 7 needs 1 byte,
    // chmax 8 needs 2.
    EXPECT_EQ(SCmsiz, (book.chmax + 8) / 8);
    EXPECT_EQ(SCuhfwrds, book.code1 - 1);
    // The source names no code page, so 500 is the compiler's default; 850 is the default display
    // argument of the fixture's open().
    EXPECT_EQ(SCbookcdpg, 500);
    EXPECT_EQ(SCdispcdpg, 850);
    // The header block stays pinned while the book is open.
    const uint16_t header = SCgetmap(SC0, 1);
    // SC1 points straight into the buffer's area, which is why that buffer must not be handed to
    // another block while the book is open.
    EXPECT_EQ(SCbufadr(header), SC1);
    // A next link of 0 means the buffer is not on the replacement ring.
    EXPECT_EQ(SCg.wz[header].bfn, 0);
    EXPECT_EQ(token->wn_bs, book.code1 * 256);
    EXPECT_EQ(token->wn_bscom, book.code1 * 256 + 2);

    // Has to run before nspcls and the table at SCPspcls are compared.
    SCinitspcl();
    ASSERT_EQ(token->nspcls, book.specials.size());
    for (size_t k = 0; k < book.specials.size(); ++k) {
        // Entries are 6 bytes long, so entry 1 starts at byte 6. The word number comes first, then
        // the type at 3, qtn at 4 and the flags at 5; byte 2 is not compared.
        const uint8_t* e = SCPspcls + 6 * k;
        EXPECT_EQ(SCxGETI(e), book.specials[k].number);
        EXPECT_EQ(e[3], book.specials[k].type);
        EXPECT_EQ(e[4], book.specials[k].qtn);
        EXPECT_EQ(e[5], book.specials[k].flags);
    }

    // The text takes 8 characters of date, a blank, 8 of time and the ending 0 byte, 18 in all.
    char text[19];
    SC_datetime(text);
    EXPECT_STREQ(text, "12/15/26 07:30:00");
    EXPECT_EQ(SC_close(), 0);
    EXPECT_EQ(SC0, nullptr);
    EXPECT_TRUE(pool_is_idle());
}

TEST_F(BookTest, VersionsAndCodePages) {
    struct Case {
        const char* directives;
        int32_t codepage;  // in force after open
    };
    const Case cases[] = {
        {".codepage 351\n.version 1.0\n", 351},
        {".codepage 351\n.version 1.1\n", 351},  // field 0 means 351
        {".codepage 351\n.version 1.2\n", 351},
        {".codepage 500\n.version 1.1\n", 500},
        {".codepage 500\n.version 1.2\n", 500},
        {".codepage 351\n.version 1.0\n.codepagefield 500\n", 351},  // 1.0 ignores the field
    };
    for (const Case& c : cases) {
        const bookc::CompiledBook book =
            bookc::compile_book_full(std::string(c.directives) + kSmall);
        ASSERT_NE(open(book), nullptr) << c.directives;
        EXPECT_EQ(SCbookcdpg, c.codepage) << c.directives;
        // Closed inside the loop because the next case writes its book over the same BOOK.BOO.
        SC_close();
    }
    // A version 1.2 header whose code page field is 0 names no code page.
    const bookc::CompiledBook book = bookc::compile_book_full(
        std::string(".codepage 351\n.version 1.2\n.codepagefield 0\n") + kSmall);
    // The open ends through the error exit, which run_captured turns into a return code and the
    // printed message, so the state left behind can be checked afterwards.
    auto r = run_captured([&] { open(book); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 22, SC_bopen\n");
    EXPECT_EQ(SC0, nullptr) << "the error routine closed the book";
    EXPECT_TRUE(pool_is_idle());
}

TEST_F(BookTest, BookshelfStampMustMatchTheFirst17Characters) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    const std::string path = write(book.bytes, "STAMP.BOO");
    struct Case {
        std::string stamp;
        bool opens;
    };
    // The book's stamp is exactly 17 characters. Text after the 17th is ignored, so the second
    // case opens; the fourth is one character short and fails, because its end is compared with
    // the stored last 0 digit.
    const Case cases[] = {
        {"12/15/26 07:30:00", true},  {"12/15/26 07:30:00 and more", true},
        {"12/15/26 07:30:01", false}, {"12/15/26 07:30:0", false},
        {"12-15-26 07:30:00", false}, {"", false},
    };
    for (const Case& c : cases) {
        auto r = run_captured([&] { open(path, c.stamp); });
        if (c.opens) {
            EXPECT_EQ(r.rc, 0) << c.stamp << r.out;
            // Only for the cases that opened: SC_close with no active book is itself an error
            // (15).
            SC_close();
        } else {
            EXPECT_EQ(r.rc, 1) << c.stamp;
            EXPECT_EQ(r.out, "KVT0063: The date and time of " + path +
                                 " does not match its BookShelf entry (BKDATETIME).\n")
                << c.stamp;
        }
    }
}

TEST_F(BookTest, DateWithLeadingBlankShowsLeadingZero) {
    const bookc::CompiledBook book =
        bookc::compile_book_full(".date  1/05/26\n.time 10:00:00\n.topic\n x\n");
    // The stamp keeps the blank as stored, and open compares it in that form; only SC_datetime
    // turns it into a 0.
    ASSERT_EQ(book.stamp, " 1/05/26 10:00:00");
    open(book);
    char text[19];
    SC_datetime(text);
    EXPECT_STREQ(text, "01/05/26 10:00:00");
    SC_close();
    // A 0 byte in the stored time is shown as a blank.
    std::string bytes = book.bytes;
    // The time starts at 68 + 10 = 78 and its eighth and last character is 7 further on, so byte
    // 85 is the final digit of "10:00:00".
    bytes[68 + 10 + 7] = '\0';
    // This stamp has 16 characters, yet it matches: its ending 0 byte falls on the 17th position,
    // where the file now holds a 0 byte too.
    open(write(bytes, "ZERO.BOO"), " 1/05/26 10:00:0");
    SC_datetime(text);
    EXPECT_STREQ(text, "01/05/26 10:00:0 ");
}

TEST_F(BookTest, SwitchingBetweenOpenBooks) {
    const bookc::CompiledBook a = bookc::compile_book_full(std::string(".codepage 351\n") + kSmall);
    const bookc::CompiledBook b =
        bookc::compile_book_full(".leading 2\n.topic\n one\n.topic\n two\n.topic\n three\n");
    SC0S* ta = open(write(a.bytes, "A.BOO"), a.stamp);
    // A checkpoint puts the book aside without closing it: no book is active and the file is shut,
    // but the token stays good for SC_setactive.
    SC_checkpt(0);
    EXPECT_EQ(SC0, nullptr);
    EXPECT_EQ(ta->bfileid, nullptr) << "a checkpoint closes the file";
    SC0S* tb = open(write(b.bytes, "B.BOO"), b.stamp);
    EXPECT_EQ(SCtpmax, 3);
    EXPECT_EQ(SCbookcdpg, 500);
    // Switches straight from one active book to another, with no checkpoint by the caller in
    // between.
    SC_setactive(ta);
    EXPECT_EQ(SC0, ta);
    EXPECT_EQ(SCtpmax, a.tpmax);
    EXPECT_EQ(SCbookcdpg, 351) << "the code page tables follow the active book";
    uint32_t out[3];
    // SCwtonum takes a length byte followed by the letters in the book's own code page, so this
    // look-up succeeds only if the tables for 351 are back in force.
    const std::string hive = std::string(1, 4) + bookc::encode_text("hive", 351);
    EXPECT_EQ(SCwtonum(reinterpret_cast<const uint8_t*>(hive.data()), out), 0);
    EXPECT_EQ(out[1], a.number_of("hive"));
    // SC_close acts on the active book, so this closes A; B has to be made active before it can be
    // closed in turn.
    SC_close();
    SC_setactive(tb);
    EXPECT_EQ(SCtpmax, 3);
    SC_close();
    EXPECT_TRUE(pool_is_idle());
    // A closed book's token is dead.
    auto r = run_captured([&] { SC_setactive(tb); });
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 14, SC_setactive\n");
}

TEST_F(BookTest, NewPoolWhileABookIsActive) {
    // Creating a pool checkpoints the active book first, so that its own
    // pool's state survives and the book can be activated again.
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    SC0S* token = open(book);
    void* first = SCgtoken;
    // A copy, since SCg is the working state of the current pool and the next SC_sopen replaces
    // it.
    const GSA before = SCg;
    void* second = nullptr;
    ASSERT_EQ(SC_sopen(50, &second), 0);
    EXPECT_EQ(SC0, nullptr);
    EXPECT_EQ(token->bfileid, nullptr) << "the book's file was closed";
    // A pool's token is the address of its saved state, so the first pool can be inspected while
    // the second is current.
    const GSA* saved = static_cast<GSA*>(first);
    EXPECT_EQ(saved->nextfree, before.nextfree);
    // The checkpoint unpins the header block, which puts exactly one more buffer on the ring.
    EXPECT_EQ(saved->availbufs, before.availbufs + 1) << "its header block was released";
    SC_setactive(token);
    // Activating a book also brings back the pool it was opened in, not the one created last.
    EXPECT_EQ(SCg.gsaddr, first);
    uint32_t out[3];
    const std::string hive = std::string(1, 4) + bookc::encode_text("hive", 500);
    EXPECT_EQ(SCwtonum(reinterpret_cast<const uint8_t*>(hive.data()), out), 0);
    EXPECT_EQ(out[1], book.number_of("hive"));
    SC_close();
    EXPECT_TRUE(pool_is_idle());
    // The test opened two pools and TearDown closes just the one SCgtoken names.
    SC_sclose(first);
}

TEST_F(BookTest, ClosedTokenWhoseBufferNowHoldsABlock) {
    // A closed book's control block buffer is the first one reused; once it
    // holds file data, activating the dead token is refused without
    // following the bytes where its pool link was.
    const bookc::CompiledBook a = bookc::compile_book_full(kSmall);
    SC0S* ta = open(write(a.bytes, "A.BOO"), a.stamp);
    SC_checkpt(0);
    SC0S* tb = open(write(a.bytes, "B.BOO"), a.stamp);
    // Book A must be active to be closed. Closing it while B is only checkpointed frees A's
    // control block buffer and leaves B usable.
    SC_setactive(ta);
    SC_close();
    SC_setactive(tb);
    // The equal addresses prove that the block landed in the buffer that was A's control block;
    // without that the rest would test nothing.
    ASSERT_EQ(SC_makeres(SCchstrt), reinterpret_cast<uint8_t*>(ta));
    // The pool link must read as nonzero file bytes, or a plain null check would be enough to
    // refuse the token.
    ASSERT_NE(ta->gslink, nullptr);
    auto r = run_captured([&] { SC_setactive(ta); });
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 14, SC_setactive\n");
}

TEST_F(BookTest, TablesContinuedInLaterBlocks) {
    // Enough topics and lemma pairs that their tables leave block 1.
    std::string source;
    for (int t = 0; t < 2500; ++t) source += ".topic\n t\n";
    std::vector<std::string> words;
    {
        // The prefix ".words " is 7 characters, so each 6-letter word starts at p + 7; stepping p
        // by 7 keeps find from returning the same line again.
        std::string lines = word_lines(2400, 6);
        for (size_t p = 0; (p = lines.find(".words ", p)) != std::string::npos; p += 7) {
            words.push_back(lines.substr(p + 7, 6));
        }
    }
    // Steps by two so that no word is in two pairs: 2400 distinct words make 1200 pairs.
    for (size_t k = 0; k + 1 < words.size(); k += 2)
        source += ".lemma " + words[k] + " " + words[k + 1] + "\n";
    const bookc::CompiledBook book = bookc::compile_book_full(source);
    // These guard the test itself: if either table still fitted in the header block, the checks
    // below would pass without a continuation being followed.
    ASSERT_GT(book.table_blocks, 1u);
    ASSERT_LT(book.lemma_table_in_header, book.lemmas.size());
    ASSERT_LT(book.topic_table_in_header, book.tpmax);
    open(book);
    // Opening reads none of the continuation blocks (the last blocks of the
    // book): they are read when a reader follows the tables.
    for (unsigned b = book.pagblks - book.table_blocks + 1; b <= book.pagblks; ++b)
        EXPECT_EQ(SCgetmap(SC0, static_cast<uint16_t>(b)), 0) << "block " << b;
    LEMP pos;
    SClemfirst(&pos);
    std::vector<std::pair<unsigned, unsigned>> pairs;
    uint16_t variant, lemma;
    while (SClemnext(&pos, &variant, &lemma) == 0) pairs.emplace_back(variant, lemma);
    // The comparison includes order, so a segment skipped, repeated or read out of turn fails it.
    EXPECT_EQ(pairs, book.lemmas);
}

TEST_F(BookTest, LemmaChainLinkToTheHeaderBlockKeepsItPinned) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    std::string bytes = book.bytes;
    const size_t block1 = book.frstb * 4096;
    // The word at offset 64 of block 1 gives the offset of the lemma table within that block; the
    // link to the next segment is 2 bytes into the table.
    const uint16_t lemtoff = SCxGETI(&bytes[block1 + 64]);
    SCxPUTI(&bytes[block1 + lemtoff + 2], 1);  // next segment: offset 0 of block 1
    open(write(bytes, "LINK.BOO"), book.stamp);
    LEMP pos;
    SClemfirst(&pos);
    std::vector<std::pair<unsigned, unsigned>> pairs;
    uint16_t variant, lemma;
    while (SClemnext(&pos, &variant, &lemma) == 0) pairs.emplace_back(variant, lemma);
    EXPECT_EQ(pairs, book.lemmas) << "the header's first word (0) ends the chain";
    // The walk reaches block 1 as if it were a continuation block. Releasing it like one on
    // leaving would put the header on the ring while SC1 still points into it.
    EXPECT_EQ(SCg.wz[SCgetmap(SC0, 1)].bfn, 0) << "the header block stays pinned";
}

TEST_F(BookTest, OpenAndActivationFailures) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    const std::string path = write(book.bytes);
    testsupport::make_named_pipe(dir.file("FIFO.BOO"));
    testsupport::make_device_link(dir.file("ZERO.BOO"), "/dev/zero");
    struct Case {
        const char* what;
        std::function<void()> body;
        std::string expected;
    };
    // Readable but zeroed memory, so the token has to be refused for what it holds and not for
    // being null.
    void* not_a_pool[2] = {};
    // The messages repeat the name in full, even the one that is too long to keep.
    const Case cases[] = {
        {"missing file", [&] { open(dir.file("NOPE.BOO"), book.stamp); },
         "KVT0029: Unable to access the Book named " + dir.file("NOPE.BOO") + "\n"},
        {"name too long to keep", [&] { open(dir.file(std::string(130, 'N')), book.stamp); },
         "KVT0029: Unable to access the Book named " + dir.file(std::string(130, 'N')) + "\n"},
        // Only a regular file is a book; a named pipe would block the open,
        // a device would be read without end.
        {"named pipe", [&] { open(dir.file("FIFO.BOO"), book.stamp); },
         "KVT0029: Unable to access the Book named " + dir.file("FIFO.BOO") + "\n"},
        {"device", [&] { open(dir.file("ZERO.BOO"), book.stamp); },
         "KVT0029: Unable to access the Book named " + dir.file("ZERO.BOO") + "\n"},
        {"directory", [&] { open(dir.path(), book.stamp); },
         "KVT0029: Unable to access the Book named " + dir.path() + "\n"},
        {"bad pool token",
         [&] {
             const char* pair[2] = {path.c_str(), book.stamp.c_str()};
             SC0S* t;
             SC_bopen(not_a_pool, pair, 850, &t);
         },
         "KVT0049: Internal processing error 12, SC_bopen\n"},
        {"activate a pool token", [&] { SC_setactive(pool()); },
         "KVT0049: Internal processing error 14, SC_setactive\n"},
        {"close with no active book", [] { SC_close(); },
         "KVT0049: Internal processing error 15, SC_close\n"},
        {"datetime with no active book",
         [] {
             char t[19];
             SC_datetime(t);
         },
         "KVT0049: Internal processing error 1, SC_datetime\n"},
    };
    // The cases share one pool and run in order. The last two need no book to be active, which
    // holds because each open before them fails.
    for (const Case& c : cases) {
        auto r = run_captured(c.body);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.out, c.expected) << c.what;
    }
}

// How a file is activated follows from its control block's kind alone; a
// control block of a kind the library never makes is refused.
TEST_F(BookTest, ActivationFollowsTheFileKind) {
    SC0S* token = open(bookc::compile_book_full(kSmall));
    // The token must be inactive but still open, so that SC_setactive has to activate it from its
    // control block.
    SC_checkpt(0);
    // Despite its name, bkshelf holds the kind of the file; 7 stands for a kind that does not
    // exist.
    token->bkshelf = 7;
    auto r = run_captured([&] { SC_setactive(token); });
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 14, SC_setactive\n");
    // With the kind restored the same token activates, which shows that the refusal did not damage
    // the control block or drop the book.
    token->bkshelf = SC_KIND_BOOK;
    ASSERT_EQ(SC_setactive(token), 0);
    EXPECT_EQ(SC0, token);
    SC_close();
    EXPECT_TRUE(pool_is_idle());
}

TEST_F(BookTest, LetterCaseOfTheNameMayDifferFromTheFile) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    // The file is stored in mixed case and opened in capitals, so where file names are
    // case-sensitive the exact name does not exist and open has to find the file by ignoring case.
    write(book.bytes, "MixedCase.boo");
    EXPECT_NE(open(dir.file("MIXEDCASE.BOO"), book.stamp), nullptr);
}

}  // namespace
