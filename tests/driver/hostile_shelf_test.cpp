// Whole runs over bookshelves with hostile values: records far
// longer than any line buffer, a book listed twice, names that lead
// nowhere.  Every run either completes (return code 0, an index that
// verifies, the bookshelf updated and its backup made) or ends with its
// numbered message and leaves every file outside the work folder as it
// was.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace {

using wholerun::Files;

struct Case {
    std::string name;
    // Changes the files of the small shelf and the arguments of the run.
    std::function<void(Files&, std::vector<std::string>&)> set_up;
    // The message the run ends with ("KVTnnnn"), or "" for a complete run.
    // Names and values that the catalog records take whole end the run
    // with the message of a catalog record too long (KVT0035).
    std::string ends_with;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Replaces the first `from` of the bookshelf with `to`.
void edit_shelf(Files& files, const std::string& from, const std::string& to) {
    std::string& bks = files.at("SHELF.BKS");
    const size_t at = bks.find(from);
    if (at == std::string::npos) throw std::logic_error("no " + from + " in the bookshelf");
    bks.replace(at, from.size(), to);
}

std::string group(const std::string& docnum, const std::string& name) {
    return "SH " + docnum + "\nBKNAME=" + name + "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
}

std::vector<Case> cases() {
    const std::string huge(100000, 'Q');
    return {
        {"title_of_100000_characters",
         [huge](Files& f, auto&) { edit_shelf(f, "BKSTITLE=Reliability shelf", "BKSTITLE=" + huge); },
         ""},
        {"header_line_of_a_megabyte_without_line_end",
         [](Files& f, auto&) { f.at("SHELF.BKS") += "BKSNOTE=" + std::string(1 << 20, 'n'); }, ""},
        {"book_name_longer_than_a_record",
         [](Files& f, auto&) {
             const std::string name(200, 'L');
             f[name + ".BOO"] = f.at("beta.boo");
             edit_shelf(f, "BKNAME=BETA\n", "BKNAME=" + name + "\n");
         },
         "KVT0029"},
        {"book_folder_of_5000_characters",
         [](Files& f, auto&) {
             edit_shelf(f, "BKNAME=BETA\n", "BKNAME=BETA\nBKQUAL=" + std::string(5000, 'd') + "\n");
         },
         "KVT0029"},
        {"index_name_of_1000_characters",
         [](Files& f, auto&) { edit_shelf(f, "BKSINDEX=SHELF", "BKSINDEX=" + std::string(1000, 'i')); },
         ""},
        // No file of that name can be made: not even the index's lock beside it.
        {"index_argument_of_1000_characters",
         [](Files&, auto& args) { args[1] = std::string(1000, 'x') + ".BKI"; }, "KVT0030"},
        {"document_number_of_10000_characters",
         [](Files& f, auto&) { edit_shelf(f, "SH TQ-B-2\n", "SH " + std::string(10000, '2') + "\n"); },
         "KVT0033"},
        {"book_date_of_1000_characters",
         [](Files& f, auto&) {
             edit_shelf(f, "BKNAME=BETA\nBKDATETIME=01/02/26 03:04:05",
                        "BKNAME=BETA\nBKDATETIME=01/02/26 03:04:05" + std::string(1000, '5'));
         },
         ""},
        {"same_book_listed_twice",
         [](Files& f, auto&) { edit_shelf(f, "SH TQ-D-4\n", group("TQ-B-2", "BETA") + "SH TQ-D-4\n"); },
         ""},
        {"same_book_twice_under_two_document_numbers",
         [](Files& f, auto&) { edit_shelf(f, "SH TQ-D-4\n", group("TQ-X-7", "BETA") + "SH TQ-D-4\n"); },
         "KVT0033"},
        {"work_folder_of_5000_characters",
         [](Files&, auto& args) { args[2] = "KVTWORK=" + std::string(5000, 'w'); }, "KVT0041"},
        {"lexis_name_of_1000_characters",
         [](Files&, auto& args) { args.push_back("KVTLEXIS=" + std::string(1000, 'X')); }, "KVT0035"},
        {"index_in_a_folder_that_does_not_exist",
         [](Files&, auto& args) { args[1] = "nowhere/SHELF.BKI"; }, "KVT0030"},
        {"work_folder_is_a_file", [](Files&, auto& args) { args[2] = "KVTWORK=alpha.boo"; },
         "KVT0041"},
    };
}

class HostileShelf : public testing::TestWithParam<Case> {};

TEST_P(HostileShelf, CompletesOrEndsWithItsMessageLosingNothing) {
    const Case& c = GetParam();
    Files before = wholerun::small_shelf();
    std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work", "TESTBKI"};
    c.set_up(before, args);
    testsupport::TempDir dir;
    wholerun::restore(dir.path(), before);
    const auto r = wholerun::run_in(dir.path(), args);
    wholerun::reset_state();
    const Files now = wholerun::snapshot(dir.path());
    const std::string last = wholerun::last_line(r.out);

    if (c.ends_with.empty()) {
        ASSERT_EQ(r.rc, 0) << r.out;
        // The index goes where the bookshelf names it, the bookshelf is
        // updated and the earlier one kept as SHELF.BK1.
        std::string index_name = "SHELF.BKI";
        for (const auto& [name, bytes] : now)
            if (name.size() > 900 && name.ends_with(".BKI")) index_name = name;
        ASSERT_TRUE(now.count(index_name)) << r.out;
        const std::string& index = now.at(index_name);
        const auto read = indexread::read_index(std::vector<uint8_t>(index.begin(), index.end()));
        EXPECT_TRUE(read.faults.empty()) << read.faults.front();
        EXPECT_EQ(now.at("SHELF.BK1"), before.at("SHELF.BKS"));
        EXPECT_NE(now.at("SHELF.BKS"), before.at("SHELF.BKS"));
        return;
    }
    EXPECT_EQ(r.rc, 1);
    EXPECT_TRUE(wholerun::is_numbered_message(last)) << r.out;
    EXPECT_EQ(last.substr(0, 7), c.ends_with) << r.out;
    for (const auto& [name, bytes] : now) {
        if (name.rfind("work/", 0) == 0) continue;  // work files may stay
        const auto it = before.find(name);
        EXPECT_TRUE(it != before.end() && it->second == bytes) << name << " left or changed";
    }
    for (const auto& [name, bytes] : before) EXPECT_TRUE(now.count(name)) << name << " lost";
}

INSTANTIATE_TEST_SUITE_P(Shelves, HostileShelf, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
