// The bookshelf reader: record lookup, book selection, file resolution,
// index name and the failures that end the run.
#include "bookshelf/bookshelf_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using testsupport::comparable_path;
using testsupport::run_captured;
using testsupport::TempDir;
using testsupport::write_file;

struct ListRun {
    testsupport::RunResult run;
    BookList list;
    int32_t nfiles = -1;
    int32_t indexed = -1;
    std::string bksname;
    std::string wq;
    std::string outbki;
};

// Every test works inside a fresh folder made the current directory, so
// that names without a search path resolve there.
class BookshelfListTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::reset_run_state();
        testsupport::unset_env("KVTPATH");
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd);
        testsupport::unset_env("KVTPATH");
        testsupport::reset_run_state();
    }

    static void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

    ListRun run(const std::string& bksname, const std::string& qual = "",
                const std::string& wq = "", const std::string& outbki = "") {
        ListRun r;
        r.bksname = bksname;
        r.wq = wq;
        r.outbki = outbki;
        r.run = run_captured(
            [&] { r.list = booklist(r.nfiles, r.indexed, r.bksname, qual, r.wq, r.outbki); });
        return r;
    }

    TempDir dir;
    std::filesystem::path old_cwd;
};

std::vector<std::string> names(const BookList& list) {
    std::vector<std::string> out;
    for (const BookListEntry& e : list) out.push_back(e.file_name);
    return out;
}

// Names in the form found names are compared in (letter case and
// separators as the platform's file system takes them).
std::vector<std::string> comparable(std::vector<std::string> names) {
    for (std::string& name : names) name = comparable_path(name);
    return names;
}

std::vector<std::string> dates(const BookList& list) {
    std::vector<std::string> out;
    for (const BookListEntry& e : list) out.push_back(e.date_time);
    return out;
}

TEST(BookshelfNames, FileTypeAndCaseInsensitiveCompares) {
    const struct {
        const char* name;
        int type;
    } types[] = {
        {"shelf.BKS", 2},     {"shelf.bksx", 2},      {"a.b.BkI", 1},
        {"shelf.txt", 3},     {"shelf", 3},           {"", 3},
        {"shelf.", 3},        {"shelf.bk", 3},        {"dir.bks\\shelf", 3},
        {"dir.bki/shelf", 3}, {"dir.x/shelf.bks", 2},
    };
    for (const auto& t : types) EXPECT_EQ(get_file_type(t.name), t.type) << t.name;

    EXPECT_EQ(strcmpI("BkFlag", "bkFLAG"), 0);
    EXPECT_NE(strcmpI("abc", "abd"), 0);
    EXPECT_NE(strcmpI("ab", "abc"), 0);
    EXPECT_NE(strcmpI("abc", "ab"), 0);

    const struct {
        const char* p;
        const char* q;
        size_t n;
        int left;
    } prefixes[] = {
        {"bkflag=xyz", "BKFLAG=X", 8, 0},
        {"BKX", "BKI", 3, 1},
        {"BK", "BKI", 3, 1},  // p shorter than n
        {"abc", "ABD", 2, 0},
        {"", "SH", 2, 2},
        {"anything", "", 0, 0},
    };
    for (const auto& c : prefixes) EXPECT_EQ(strcmpNI(c.p, c.q, c.n), c.left) << c.p << " " << c.q;
}

TEST_F(BookshelfListTest, BksLineReadsRecordsIn79CharacterPieces) {
    const std::string value72(72, 'v');
    const std::string shelf =
        "BKSDEFQUAL=  books\\ \r\n"
        "BKSTITLE=" +
        value72 +
        "TAIL\n"  // value ends at the 79th character
        "BKNOTE=" +
        std::string(72, 'n') +
        "BKSINDEX=HIDDEN\n"  // 80th character starts a record
        "SH 1\n"
        "BKNAME=B1\n"
        "SH 2\n"
        "BKNAME=B2\n";
    write_file("s.BKS", shelf);
    std::FILE* f = std::fopen("s.BKS", "rb");
    ASSERT_NE(f, nullptr);

    long hit = 0;
    EXPECT_EQ(bksline("BKSDEFQUAL=", f, 0, nullptr, &hit), "books");
    EXPECT_EQ(hit, 22);
    EXPECT_EQ(bksline("BKSTITLE=", f, 0), std::string(70, 'v'));
    EXPECT_EQ(bksline("BKSINDEX=", f, 0), "HIDDEN");

    // Without SHposn the search stops at the first SH record; with it, it
    // passes one and stops at the second.
    EXPECT_EQ(bksline("BKNAME=", f, 0), std::nullopt);
    long sh = -1;
    EXPECT_EQ(bksline("BKNAME=", f, 0, &sh, &hit), "B1");
    EXPECT_EQ(sh, static_cast<long>(shelf.find("SH 1") + 5));
    EXPECT_EQ(bksline("BKNAME=", f, hit, &sh), "B2");
    EXPECT_EQ(sh, static_cast<long>(shelf.find("SH 2") + 5));
    EXPECT_EQ(bksline("BKNAME=", f, -1, &sh), std::nullopt);
    EXPECT_EQ(sh, 0);
    EXPECT_EQ(bksline("BKMISSING=", f, 0, &sh), std::nullopt);  // stops at SH 2
    std::fclose(f);
}

// A bookshelf of random records: groups and stray SH-like lines, every key
// the reader asks for, long lines that hide a key at their 80th character,
// blanks, carriage returns and backslashes at the ends, and a last line
// that may lack its line end.
std::string random_shelf(std::mt19937& rng) {
    const char* const keys[] = {"BKSINDEX=", "BKSDEFQUAL=", "BKIQUAL=", "BKIBOOKS=", "BKNAME=",
                                "BKDATETIME=", "BKFLAG=", "BKQUAL=", "BKNOTE="};
    const char* const others[] = {"SH", "SH 7", "sh 8", " SH", "BKNAM", "COMMENT=c", ""};
    const char* const ends[] = {"\n", "\r\n", "  \n", "\\\n"};
    const auto pick = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::string shelf;
    const size_t lines = pick(40);
    for (size_t i = 0; i < lines; ++i) {
        std::string line;
        switch (pick(4)) {
            case 0: line = others[pick(std::size(others))]; break;
            case 1:  // a key hidden behind the 79th character
                line = "BKNOTE=" + std::string(72, 'n') + keys[pick(std::size(keys))] + "H";
                break;
            default:
                line = std::string(keys[pick(std::size(keys))]) + std::string(pick(3), ' ') +
                       "v" + std::to_string(i);
        }
        shelf += line + ends[pick(std::size(ends))];
    }
    if (!shelf.empty() && pick(3) == 0) shelf.pop_back();  // no line end at the end
    return shelf;
}

// The indexed searches give what bksline gives, from the start of the file
// and from every position a search hands back, with and without SHposn.
TEST_F(BookshelfListTest, IndexedSearchesAgreeWithBksline) {
    const char* const asked[] = {"BKSINDEX=", "BKSDEFQUAL=", "BKIQUAL=", "BKIBOOKS=",
                                 "BKNAME=",   "BKDATETIME=", "BKFLAG=",  "BKQUAL="};
    std::mt19937 rng(19);
    for (int round = 0; round < 150; ++round) {
        const std::string shelf = random_shelf(rng);
        write_file("r.BKS", shelf);
        std::FILE* plain = std::fopen("r.BKS", "rb");
        std::FILE* indexed_file = std::fopen("r.BKS", "rb");
        ASSERT_TRUE(plain && indexed_file);
        BookshelfRecordIndex index(indexed_file, {"BKSINDEX=", "BKSDEFQUAL=", "BKIQUAL=",
                                                  "BKIBOOKS=", "BKNAME=", "BKDATETIME=",
                                                  "BKFLAG=", "BKQUAL="});
        std::vector<long> starts{0};
        std::set<long> seen{0};
        for (size_t i = 0; i < starts.size(); ++i) {
            for (const char* key : asked) {
                for (const bool with_sh : {false, true}) {
                    long sh_a = -7, hit_a = -7, sh_b = -7, hit_b = -7;
                    const auto a =
                        bksline(key, plain, starts[i], with_sh ? &sh_a : nullptr, &hit_a);
                    const auto b =
                        index.find(key, starts[i], with_sh ? &sh_b : nullptr, &hit_b);
                    ASSERT_EQ(a, b) << key << " from " << starts[i] << " in\n" << shelf;
                    ASSERT_EQ(sh_a, sh_b) << key << " from " << starts[i] << " in\n" << shelf;
                    if (a) {
                        ASSERT_EQ(hit_a, hit_b) << key << " from " << starts[i];
                    }
                    for (const long p : {a ? hit_a : 0L, with_sh ? sh_a : 0L}) {
                        if (p > 0 && seen.insert(p).second) starts.push_back(p);
                    }
                }
            }
        }
        // A key not asked for at the start, and a start inside a line, are
        // answered too.
        for (const long start : {0L, 1L, 5L}) {
            EXPECT_EQ(bksline("BKNOTE=", plain, start), index.find("BKNOTE=", start)) << shelf;
            EXPECT_EQ(bksline("BKNAME=", plain, start), index.find("BKNAME=", start)) << shelf;
        }
        std::fclose(plain);
        std::fclose(indexed_file);
    }
}

// The searches the reader makes for every book of a shelf of 20,000
// BKNAME= lines without any SH record, where each search for a missing
// record would otherwise run to the end of the file: the file is read once.
TEST_F(BookshelfListTest, LargeShelfWithoutGroupsIsReadOnce) {
    constexpr int kBooks = 20000;
    std::string shelf = "BKSINDEX=BIG\n";
    for (int i = 0; i < kBooks; ++i) shelf += "BKNAME=B" + std::to_string(i) + "\n";
    shelf += "BKDATETIME=01/02/03 04:05:06\n";
    write_file("big.BKS", shelf);

    std::FILE* f = std::fopen("big.BKS", "rb");
    ASSERT_NE(f, nullptr);
    BookshelfRecordIndex index(f, {"BKNAME=", "BKDATETIME=", "BKFLAG=", "BKQUAL="});
    const uint64_t pieces = kBooks + 2;
    EXPECT_EQ(index.pieces_read(), pieces);
    long next = 0;
    int found = 0;
    for (;;) {
        long sh = 0, after = 0;
        if (!index.find("BKNAME=", next, &sh, &after)) break;
        ++found;
        EXPECT_EQ(index.find("BKDATETIME=", after), "01/02/03 04:05:06");
        EXPECT_EQ(index.find("BKFLAG=", after, &sh), std::nullopt);
        EXPECT_EQ(index.find("BKQUAL=", 0), std::nullopt);
        next = after;
    }
    std::fclose(f);
    EXPECT_EQ(found, kBooks);
    EXPECT_EQ(index.pieces_read(), pieces) << "the searches read nothing more";

    // The whole reader over that shelf: every book, none selected.
    const ListRun r = run("big.BKS");
    ASSERT_EQ(r.run.rc, 0) << r.run.out;
    EXPECT_EQ(r.nfiles, kBooks + 2);
    EXPECT_EQ(r.indexed, 0);
}

TEST_F(BookshelfListTest, SelectsBooksAndResolvesTheirFiles) {
    make_dirs("books");
    write_file("books/alpha.boo", "");
    write_file("shelf.BKS",
               "BKSTITLE=Shelf\n"
               "BKSINDEX=SHIDX\n"
               "BKSDEFQUAL=BOOKS\\\n"
               "SH 1\n"
               "BKNAME=ALPHA\n"
               "BKDATETIME=01/02/03 04:05:06\n"
               "BKFLAG=I\n"
               "SH 2\n"
               "BKNAME=BETA\n"
               "BKDATETIME=d2\n"
               "BKFLAG=N\n"
               "SH 3\r\n"
               "BKQUAL=OTHER\\\r\n"  // qualifier and date before the name, CR LF
               "BKDATETIME=d3\r\n"
               "BKNAME=GAMMA\r\n"
               "BKFLAG=i\r\n"
               "SH 4\n"
               "BKNAME=DELTA\n"
               "BKDATETIME=d4\n"
               "BKFLAG=IX\n"
               "SH 5\n"
               "BKNAME=EPSILON_WITH_A_LONG_BOOK_NAME\n"  // no BKFLAG=: judged by the next one
               "BKDATETIME=a date and time longer than seventeen\n"
               "SH 6\n"
               "BKNAME=ZETA\n"
               "BKDATETIME=d6\n"
               "BKFLAG=I\n"
               "SH 7\n"
               "BKNAME=ETA\n"
               "BKDATETIME=d7\n");  // no BKFLAG= anywhere after it: not selected
    const ListRun r = run("shelf.BKS", "", "work");
    ASSERT_EQ(r.run.rc, 0) << r.run.out;
    EXPECT_EQ(r.run.out, "");
    EXPECT_EQ(r.nfiles, 9);
    EXPECT_EQ(r.indexed, 4);
    EXPECT_EQ(comparable(names(r.list)),
              comparable({"shelf.BKS", "", "books/alpha.boo", "", "OTHER/GAMMA.BOO", "",
                          "BOOKS/EPSILON_WITH_A_LONG_BOOK_NAME.BOO", "BOOKS/ZETA.BOO", ""}));
    EXPECT_EQ(dates(r.list),
              (std::vector<std::string>{"", "", "01/02/03 04:05:06", "", "d3", "",
                                        "a date and time longer than seventeen", "d6", ""}));
    EXPECT_EQ(r.outbki, "SHIDX.BKI");
    EXPECT_EQ(comparable_path(r.wq), comparable_path("work/"));
}

// The flag is searched forward from the book name, as the bookshelf object
// does when the build selects its books: a flag written before the name
// belongs, for both, to the group before.
TEST_F(BookshelfListTest, FlagIsSearchedForwardFromTheBookName) {
    const struct {
        const char* content;
        int32_t indexed;
        std::vector<std::string> dates;
    } cases[] = {
        {"SH 1\nBKFLAG=I\nBKNAME=A\nBKDATETIME=d1\n"
         "SH 2\nBKNAME=B\nBKDATETIME=d2\nBKFLAG=N\n",
         0, {"", "", "", ""}},
        {"SH 1\nBKFLAG=N\nBKNAME=A\nBKDATETIME=d1\n"
         "SH 2\nBKNAME=B\nBKDATETIME=d2\nBKFLAG=I\n",
         2, {"", "", "d1", "d2"}},
        // Two dates: the one after the name counts.
        {"SH 1\nBKDATETIME=early\nBKNAME=A\nBKDATETIME=late\nBKFLAG=I\n",
         1, {"", "", "late"}},
    };
    for (const auto& c : cases) {
        write_file("f.BKS", c.content);
        const ListRun r = run("f.BKS");
        ASSERT_EQ(r.run.rc, 0) << c.content << r.run.out;
        EXPECT_EQ(r.indexed, c.indexed) << c.content;
        EXPECT_EQ(dates(r.list), c.dates) << c.content;
    }
}

TEST_F(BookshelfListTest, GroupStructureLimitsTheList) {
    const struct {
        const char* content;
        int32_t nfiles;
        int32_t indexed;
    } cases[] = {
        {"BKSTITLE=no groups\n", 2, 0},
        {"BKSTITLE=t\nSH 1\nBKNAME=A\nBKDATETIME=d\nBKFLAG=I\n"
         "SH 2\nBKDATETIME=d\nBKFLAG=I\n"  // no BKNAME=: the list ends here
         "SH 3\nBKNAME=C\nBKDATETIME=d\nBKFLAG=I\n",
         3, 1},
        {"SH 1\nBKNAME=A\nBKDATETIME=d\nBKFLAG=N\n", 3, 0},
    };
    for (const auto& c : cases) {
        write_file("g.BKS", c.content);
        const ListRun r = run("g.BKS");
        ASSERT_EQ(r.run.rc, 0) << c.content << r.run.out;
        EXPECT_EQ(r.nfiles, c.nfiles) << c.content;
        EXPECT_EQ(r.indexed, c.indexed) << c.content;
        EXPECT_EQ(static_cast<int32_t>(r.list.size()), c.nfiles) << c.content;
    }
}

TEST_F(BookshelfListTest, SearchPathGivesFullPathsAndNamesAMissingBook) {
#ifdef _WIN32
    // The system's file functions take names of at most MAX_PATH characters.
    const std::string deep = dir.path() + "/" + std::string(60, 'd') + "/" + std::string(40, 'e');
#else
    // A directory name long enough that found paths pass 300 characters.
    const std::string deep = dir.path() + "/" + std::string(200, 'd') + "/" + std::string(120, 'e');
#endif
    make_dirs("p1/books");
    make_dirs(deep + "/Books");
    write_file("p1/books/other.boo", "");
    write_file(deep + "/Books/Alpha.BOO", "");
    write_file("shelf.BKS",
               "BKSDEFQUAL=BOOKS\n"
               "SH 1\nBKNAME=ALPHA\nBKDATETIME=d1\nBKFLAG=I\n");
    const std::string path = "p1;" + deep;
    const std::string expected = deep + "/Books/Alpha.BOO";
#ifndef _WIN32
    ASSERT_GT(expected.size(), 300u);
#endif

    const ListRun from_arg = run("shelf.BKS", path);
    ASSERT_EQ(from_arg.run.rc, 0) << from_arg.run.out;
    EXPECT_EQ(comparable_path(from_arg.list.at(2).file_name), comparable_path(expected));

    // No path on the command line: KVTPATH from the environment, traced
    // with DEBUG.
    testsupport::set_env("KVTPATH", path.c_str());
    bki_debug = 1;
    const ListRun from_env = run("shelf.BKS");
    bki_debug = 0;
    ASSERT_EQ(from_env.run.rc, 0) << from_env.run.out;
    EXPECT_EQ(comparable_path(from_env.list.at(2).file_name), comparable_path(expected));
    EXPECT_EQ(from_env.run.out,
              "BOOKLIST: KVTPATH = *not* specified on command line.\n"
              "BOOKLIST: KVTPATH retrieved from environment.\n"
              "BOOKLIST: KVTPATH=" +
                  path + " is " + std::to_string(path.size()) + " long.\n");

    write_file("shelf.BKS",
               "BKSDEFQUAL=BOOKS\n"
               "SH 1\nBKNAME=ALPHA\nBKDATETIME=d1\nBKFLAG=I\n"
               "SH 2\nBKNAME=MISSING\nBKDATETIME=d1\nBKFLAG=I\n");
    const ListRun missing = run("shelf.BKS", path);
    EXPECT_EQ(missing.run.rc, 1);
    EXPECT_EQ(comparable_path(missing.run.out),
              comparable_path("KVT0029: Unable to access the Book named BOOKS/MISSING.BOO\n"));
}

TEST_F(BookshelfListTest, ResolvesTheBookshelfName) {
    make_dirs("dir.x");
    write_file("dir.x/shelf.BKS", "BKSINDEX=X\n");
    write_file("lower.bks", "BKSINDEX=L\n");
    write_file("both.BKS", "BKSINDEX=B\n");
    write_file("both.BKI", "");
    write_file("onlyidx.BKI", "");
    const struct {
        const char* given;
        const char* opened;
        bool index_only;  // an index: one entry, the index name left as given
    } cases[] = {
        {"dir.x/shelf", "dir.x/shelf.BKS", false},  // a directory's period is no extension
        {"dir.x\\shelf.txt", "dir.x/shelf.BKS", false},
        {"LOWER.BKS", "lower.bks", false},
        {"both.txt", "both.BKS", false},
        {"onlyidx.txt", "onlyidx.BKI", true},
        {"onlyidx.bki", "onlyidx.BKI", true},
    };
    for (const auto& c : cases) {
        const ListRun r = run(c.given, "", "", "cmd");
        ASSERT_EQ(r.run.rc, 0) << c.given << r.run.out;
        EXPECT_EQ(comparable_path(r.bksname), comparable_path(c.opened)) << c.given;
        EXPECT_EQ(comparable_path(r.list.at(0).file_name), comparable_path(c.opened)) << c.given;
        EXPECT_EQ(r.nfiles, c.index_only ? 1 : 2) << c.given;
        EXPECT_EQ(r.outbki, c.index_only ? "cmd" : "cmd.BKI") << c.given;
    }
}

TEST_F(BookshelfListTest, IndexNameAndWorkDirectory) {
    const struct {
        const char* header;
        const char* outbki;
        const char* wq;
        const char* expected_bki;
        const char* expected_wq;
    } cases[] = {
        {"BKSTITLE=t\n", "", "", ".BKI", ""},
        {"BKSINDEX=SHIDX\nBKIQUAL=ELSEWHERE\n", "", "tmp/", "SHIDX.BKI", "tmp/"},
#ifdef _WIN32
        {"BKSINDEX=SHIDX\n", "out", "w\\", "out.BKI", "w\\"},
#else
        {"BKSINDEX=SHIDX\n", "out", "w\\", "out.BKI", "w/"},
        {"BKSINDEX=SHIDX\n", "", "a\\b", "SHIDX.BKI", "a/b/"},
#endif
        {"BKSINDEX=A_MUCH_LONGER_INDEX_NAME\n", "", "work", "A_MUCH_LONGER_INDEX_NAME.BKI",
         "work/"},
    };
    for (const auto& c : cases) {
        write_file("i.BKS", c.header);
        const ListRun r = run("i.BKS", "", c.wq, c.outbki);
        ASSERT_EQ(r.run.rc, 0) << c.header << r.run.out;
        EXPECT_EQ(r.outbki, c.expected_bki) << c.header;
        EXPECT_EQ(comparable_path(r.wq), comparable_path(c.expected_wq)) << c.header;
    }
}

TEST_F(BookshelfListTest, EarlierIndexAnnouncesItsBookCount) {
    make_dirs("old");
    write_file("old/prev.bki", "");
    write_file("HERE.BKI", "");
    testsupport::make_named_pipe("PIPE.BKI");
    const std::string msg12 =
        "Bookshelf shows 12 books already indexed; ignored, and a new index created\n";
    const struct {
        const char* header;
        std::string out;
    } cases[] = {
        {"BKSINDEX=HERE\nBKIBOOKS=12\n", msg12},
        {"BKSINDEX=PREV\nBKIQUAL=OLD\\\nBKIBOOKS=12abc\n", msg12},
        {"BKSINDEX=HERE\nBKIBOOKS=0\n", ""},
        // Counts beyond 32 bits are held at the largest one.
        {"BKSINDEX=HERE\nBKIBOOKS=99999999999999999999999\n",
         "Bookshelf shows 2147483647 books already indexed; ignored, and a new index created\n"},
        {"BKSINDEX=HERE\nBKIBOOKS=-2147483648\n",
         "Bookshelf shows -2147483647 books already indexed; ignored, and a new index created\n"},
        {"BKSINDEX=HERE\n", ""},
        {"BKSINDEX=GONE\nBKIBOOKS=12\n", ""},  // no such index file
        {"BKSINDEX=PIPE\nBKIBOOKS=12\n", ""},  // a named pipe is no index file
        {"BKIBOOKS=12\n", ""},                 // no index named
    };
    for (const auto& c : cases) {
        write_file("e.BKS", std::string(c.header) + "SH 1\nBKNAME=A\nBKDATETIME=d\nBKFLAG=N\n");
        const ListRun r = run("e.BKS");
        EXPECT_EQ(r.run.rc, 0) << c.header;
        EXPECT_EQ(r.run.out, c.out) << c.header;
        EXPECT_EQ(r.list.at(1).file_name, "") << c.header;
    }

    // Message 8 cannot be fetched: its empty line, then return code 2.
    msg_use_library("NO-SUCH-KVT.DLL");
    msg_reset();
    write_file("e.BKS", "BKSINDEX=HERE\nBKIBOOKS=12\n");
    const ListRun r = run("e.BKS");
    EXPECT_EQ(r.run.rc, 2);
    EXPECT_EQ(r.run.out, "\n");
}

TEST_F(BookshelfListTest, FailuresEndTheRunWithTheirMessage) {
    write_file("nodate.BKS",
               "SH 1\nBKNAME=NODATE\nBKFLAG=I\n"
               "SH 2\nBKNAME=B\nBKDATETIME=belongs to B\nBKFLAG=I\n");
    make_dirs("folder.BKS");
    // Only regular files are read: a named pipe (whose open would wait for
    // a writer) and a device (an endless source of zero bytes) are files
    // that cannot be opened, as bookshelf and as index alike.
    testsupport::make_named_pipe("fifo.BKS");
    testsupport::make_named_pipe("fifo.BKI");
    testsupport::make_device_link("zero.BKS", "/dev/zero");
    testsupport::make_device_link("zero.BKI", "/dev/zero");
    const struct {
        const char* bksname;
        const char* out;
    } cases[] = {
        {"none.BKS", "KVT0031: Unable to open BookShelf file\n"},
        {"folder.BKS", "KVT0031: Unable to open BookShelf file\n"},
        {"fifo.BKS", "KVT0031: Unable to open BookShelf file\n"},
        {"zero.BKS", "KVT0031: Unable to open BookShelf file\n"},
        {"none.txt", "KVT0030: Unable to open BookShelf Index file\n"},
        {"none.BKI", "KVT0030: Unable to open BookShelf Index file\n"},
        {"fifo.BKI", "KVT0030: Unable to open BookShelf Index file\n"},
        {"zero.BKI", "KVT0030: Unable to open BookShelf Index file\n"},
        {"nodate.BKS",
         "KVT0062: The BookShelf entry for NODATE does not have a date and time (BKDATETIME)\n"},
    };
    for (const auto& c : cases) {
        const ListRun r = run(c.bksname);
        EXPECT_EQ(r.run.rc, 1) << c.bksname;
        EXPECT_EQ(r.run.out, c.out) << c.bksname;
    }
}

}  // namespace
