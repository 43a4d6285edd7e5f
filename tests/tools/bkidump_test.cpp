// bkidump, the command line over the index reader: its views and checks of
// small indexes laid out by the test writer, and of indexes Taviq32 writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "indexread/small_index_writer.h"
#include "indexread/small_indexes.h"
#include "support/test_support.h"
#include "tool_runs.h"

namespace {

using smallindex::small_index;

// ---------------------------------------------------------------------------
// The programs, run from the folder of the test program.

using Output = testsupport::RunResult;

// Standard output and standard error of `command`.
Output run_command(const std::string& command) { return testsupport::run_command(command + " 2>&1"); }

Output run(const std::string& tool, const std::string& args) {
    // The tools are looked for in the current directory, so the test program must be started from
    // the folder that holds them. The path is quoted because it may hold blanks; args goes in as
    // it stands and the command processor splits it, so a path in it must have no blanks.
    const std::string exe = (std::filesystem::current_path() / tool).string();
    return run_command("\"" + exe + "\" " + args);
}

using toolruns::run_in;  // standard output and standard error

TEST(Bkidump, CommandLine) {
    testsupport::TempDir dir;
    const std::string path = dir.file("SHELF.BKI");
    testsupport::write_file(path, smallindex::write_index(small_index()));
    std::string damaged = smallindex::write_index(small_index());
    // Two separate faults, each in a place the checks below name: offset 4000 lies in the fill
    // pattern and is reported as the range 4000-4000, while offset 105 lies inside the field
    // dummy6 and is reported by the field's start, 100. The summary view of the same file must
    // therefore count 2.
    damaged[4000] = 0;
    damaged[105] = 1;
    const std::string bad = dir.file("BAD.BKI");
    testsupport::write_file(bad, damaged);

    struct Case {
        std::string args;
        int rc;
        std::vector<std::string> has;  // lines or parts of lines the output holds
    };
    // Word numbers run on from 8388608 in the order of the vocabulary: "---" is the first, bee
    // (8388610) the third, and swarm (8388618) the eleventh and last, which agrees with the count
    // of 11 in the summary. A word added to the small index would shift the numbers after it.
    const Case cases[] = {
        {path,
         0,
         {"header record:", "  bkiblks   ", "block map:", "  1            header",
          "vocabulary data", "catalog text", "  vocabulary words         11", "faults: none"}},
        {"--words " + path, 0, {"8388608  ---\n", "8388617  queen\n"}},
        {"--word bee " + path,
         0,
         {"word bee: number 8388610\n", "  lemmas: none\n", "  variants: bees (8388611)\n",
          "  book 1 (tq-1): sentences 3 4 6 7 9 30 31 120\n"}},
        {"--word hives " + path,
         0,
         {"  lemmas: hive (8388614) swarm (8388618)\n", "  no locations of its own\n"}},
        {"--word nothing " + path, 1, {"bkidump: the index has no word nothing\n"}},
        {"--books " + path,
         0,
         {"   1         2         5         8       120  tq-1\n",
          "   3         0         0         0    100001  tq 3\n"}},
        {"--catalog " + path,
         0,
         {"topic 0 (chunk 1):\n  BKINDEX=TEST\n",
          "topic 1 (chunk 2, document number tq-1):\n  SHTQ-1\n  DOCNUM= TQ-1\n"
          "  ST  Keeping Bees, the hive.\n"}},
        {"--verify " + path, 0, {}},
        {"--verify " + bad,
         1,
         {"header: dummy6 (offset 100) is not zero\n",
          "header: the fill pattern is damaged at offsets 4000-4000\n"}},
        {bad, 1, {"faults: 2 (bkidump --verify lists them)\n"}},
        {"--verify " + dir.file("MISSING.BKI"), 1, {"bkidump: cannot read"}},
    };
    for (const Case& c : cases) {
        const Output o = run("bkidump", c.args);
        EXPECT_EQ(o.rc, c.rc) << c.args << "\n" << o.out;
        // Looks for parts of the output in any order and does not notice extra text. An empty
        // list, as for --verify on the good index, checks nothing beyond the exit code.
        for (const std::string& h : c.has)
            EXPECT_NE(o.out.find(h), std::string::npos) << c.args << " lacks " << h << "\n"
                                                        << o.out;
    }
    // Compared whole, because the loop above cannot show that a good index prints nothing and a
    // damaged one nothing but its two faults.
    EXPECT_EQ(run("bkidump", "--verify " + path).out, "");
    EXPECT_EQ(run("bkidump", "--verify " + bad).out,
              "header: dummy6 (offset 100) is not zero\n"
              "header: the fill pattern is damaged at offsets 4000-4000\n");
}

TEST(Bkidump, JsonHoldsTheWholeIndex) {
    testsupport::TempDir dir;
    const std::string path = dir.file("SHELF.BKI");
    testsupport::write_file(path, smallindex::write_index(small_index()));
    const Output o = run("bkidump", "--json " + path);
    // Stops the test here on failure: the output would then be an error message, and parsing it as
    // JSON would throw and hide that message.
    ASSERT_EQ(o.rc, 0) << o.out;
    const nlohmann::json j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["header"]["relver"], "1.2 ");
    EXPECT_EQ(j["header"]["curdate"], "00/00/00");
    EXPECT_EQ(j["header"]["bkiblks"], j["file_blocks"]);
    EXPECT_EQ(j["words"][1], nlohmann::json({{"number", 8388609}, {"text", "a"}}));
    EXPECT_EQ(j["lemmas"][0]["variant_text"], "bees");
    EXPECT_EQ(j["lemmas"][0]["lemma_text"], "bee");
    // The entry at position 3 is book 3, so the list can be indexed by book number and position 0
    // is not one of the shelf's books. The values are those of the last row that --books is
    // expected to print in the test above.
    EXPECT_EQ(j["books"][3],
              nlohmann::json({{"book", 3}, {"bttl", 0}, {"si", 0}, {"st", 0}, {"txt", 100001}}));
    // Cross-references are not indexed by word number: hive is 8388614, position 6 in the
    // vocabulary, but comes at position 3 here. Words such as hives have no locations of their
    // own.
    const auto& hive = j["xrefs"][3];
    EXPECT_EQ(hive["text"], "hive");
    EXPECT_EQ(hive["books"],
              nlohmann::json::parse(
                  R"([{"book": 1, "sentences": [1]}, {"book": 3, "sentences": [100001]}])"));
    // Topic 0 describes the index itself and topic 1 is tq-1, so position 2 is the second book.
    EXPECT_EQ(j["catalog"]["topics"][2]["docnum"], "tq-2");
    EXPECT_EQ(j["catalog"]["topics"][2]["lines"][4]["text"], "CALINE=" + std::string(70, 'x'));
    EXPECT_EQ(j["faults"], nlohmann::json::array());
}

TEST(Tools, HelpAndWrongArguments) {
    for (const char* tool : {"bkidump", "bookdump", "bookc"}) {
        const Output help = run(tool, "--help");
        EXPECT_EQ(help.rc, 0) << tool;
        EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << tool << "\n" << help.out;
        // No argument, an unknown option, and too many arguments. Each must give exit code 2,
        // which keeps wrong usage apart from the 1 that bkidump gives for faults, a missing word
        // or an unreadable file.
        for (const char* args : {"", "--bogus x", "a b c d"}) {
            const Output o = run(tool, args);
            EXPECT_EQ(o.rc, 2) << tool << " " << args;
            // Exactly one line break: a wrong call gets a single line of message, not the whole
            // help text.
            EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1)
                << tool << " " << args << "\n"
                << o.out;
        }
    }
    // Two views at once, and below an option whose word is missing. The file named need not exist,
    // since the arguments have to be refused before it is opened.
    EXPECT_EQ(run("bkidump", "--words --books x.bki").rc, 2);
    EXPECT_EQ(run("bkidump", "x.bki --word").rc, 2);
}

// ---------------------------------------------------------------------------
// Indexes written by Taviq32.

// A bookshelf made in `dir` from book sources: (document number, source).
void make_shelf(const testsupport::TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& books) {
    std::string bks = "BKSTITLE=Test shelf\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
    for (size_t i = 0; i < books.size(); ++i) {
        const std::string name = "B" + std::to_string(i + 1);
        // The file number is the position plus one, so books[0] becomes B1.BOO and its shelf entry
        // says BKNAME=B1, without the extension. The document number stands both in the shelf
        // entry and in the book's own source, so callers must pass the same one in both.
        testsupport::write_file(dir.file(name + ".BOO"), bookc::compile_book(books[i].second));
        bks += "SH " + books[i].first + "\nBKNAME=" + name +
               "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
    }
    testsupport::write_file(dir.file("SHELF.BKS"), bks);
}

// One large book (several vocabulary, lemma, record and index blocks) and
// 600 small ones (book table, cross-reference root and every catalog table
// continued in blocks of their own, two-byte codes in the catalog text).
std::vector<std::pair<std::string, std::string>> generated_books() {
    auto source = [](const std::string& docnum, const std::string& body) {
        return ".date 01/02/26\n.time 03:04:05\nCDOCNUM=" + docnum + "\nCTITLE=Title of " + docnum +
               "\n.topic\n" + body;
    };
    auto word = [](int i) {
        char buf[32];
        // Five digits with leading zeros give every word the same length of 15 characters and make
        // alphabetical order the same as numerical order.
        std::snprintf(buf, sizeof buf, "longerword%05d", i);
        return std::string(buf);
    };
    std::string big = "ST Chapter one\n";
    // Every tenth word closes a sentence, so 3000 different words make 300 sentences.
    for (int i = 0; i < 3000; ++i) big += " " + word(i) + (i % 10 == 9 ? ".\n" : "");
    // Pairs each odd word with the even one before it, starting with longerword00001 and
    // longerword00000: 800 lemma lines over the first 1600 words.
    for (int i = 1; i < 1600; i += 2) big += ".lemma " + word(i) + " " + word(i - 1) + "\n";
    std::vector<std::pair<std::string, std::string>> books{{"DOC-1", source("DOC-1", big)}};
    for (int i = 2; i <= 601; ++i) {
        const std::string docnum = "DOC-" + std::to_string(i);
        // The words used run from 6 (book 2) to 1803 (book 601), all below 3000, so each also
        // occurs in the large book and gets locations in two books.
        books.push_back(
            {docnum, source(docnum, "SI index entry\n " + word(i * 3) + " and more.\n")});
    }
    return books;
}

TEST(Bkidump, IndexesOfTaviq32VerifyAndDecode) {
    const std::filesystem::path bin = std::filesystem::current_path();
    const auto generated = generated_books();
    std::vector<std::string> generated_docnums;
    for (const auto& b : generated) {
        std::string d = b.first;
        // bkidump gives document numbers in small letters, so DOC-1 is expected as doc-1. The cast
        // is needed because tolower takes no negative values other than EOF.
        for (char& ch : d) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        generated_docnums.push_back(d);
    }
    struct Case {
        std::string name;
        std::function<void(const testsupport::TempDir&)> make;
        std::string shelf, index;
        std::vector<std::string> docnums;   // of the indexed books, in order
        std::vector<std::string> sections;  // that hold blocks of the index
    };
    // The order counts, as this list is compared with the sections in the order of their blocks in
    // the file. The sample shelf is too small to fill blocks for the book table, the
    // cross-reference root and three of the catalog tables, so the generated shelf is what covers
    // those.
    const std::vector<std::string> every_section = {"header",
                                                    "vocabulary data",
                                                    "lemma blocks",
                                                    "book table",
                                                    "cross-reference records",
                                                    "cross-reference first-level index",
                                                    "cross-reference root",
                                                    "catalog vocabulary",
                                                    "catalog text",
                                                    "catalog chunk table",
                                                    "catalog topic table",
                                                    "catalog document numbers"};
    const Case cases[] = {
        {"sample",
         [&](const testsupport::TempDir& dir) {
             for (const auto& f : std::filesystem::directory_iterator(bin / ".." / "examples"))
                 if (f.is_regular_file())
                     std::filesystem::copy_file(f.path(), dir.path() / f.path().filename());
         },
         "sample.BKS",
         "SAMPLE.BKI",
         {"tq-bees-01", "tq-bread-02", "tq-stars-03", "tq-tea-04"},
         {"header", "vocabulary data", "lemma blocks", "cross-reference records",
          "cross-reference first-level index", "catalog vocabulary", "catalog text"}},
        {"generated", [&](const testsupport::TempDir& dir) { make_shelf(dir, generated); },
         "SHELF.BKS", "SHELF.BKI", generated_docnums, every_section},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        c.make(dir);
        const std::string index = dir.file(c.index);
        // Taviq32 runs inside the temporary folder, so the shelf and index are given as bare
        // names; bkidump runs from the program folder and needs the full path.
        const Output built = run_in(dir.path(), "Taviq32", c.shelf + " " + c.index + " TESTBKI");
        ASSERT_EQ(built.rc, 0) << c.name << "\n" << built.out;
        const Output verified = run("bkidump", "--verify " + index);
        EXPECT_EQ(verified.rc, 0) << c.name;
        EXPECT_EQ(verified.out, "") << c.name;
        const Output json = run("bkidump", "--json " + index);
        ASSERT_EQ(json.rc, 0) << c.name << "\n" << json.out;
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["faults"], nlohmann::json::array());
        // The counts kept in the header must agree with the entries actually decoded, which would
        // show a list cut short even if the entries present were right.
        EXPECT_EQ(j["header"]["lfwrds"], j["words"].size());
        EXPECT_EQ(j["header"]["xrefn"], j["xrefs"].size());
        std::vector<std::string> docnums, sections;
        // Starts at 1 to pass over the index's own topic. For the generated shelf that leaves 601
        // document numbers out of 602 topics, and the book list below has the same one entry more
        // than there are books.
        for (size_t t = 1; t < j["catalog"]["topics"].size(); ++t)
            docnums.push_back(j["catalog"]["topics"][t]["docnum"]);
        EXPECT_EQ(docnums, c.docnums) << c.name;
        EXPECT_EQ(j["books"].size(), c.docnums.size() + 1) << c.name;
        // Folds neighbouring blocks of one section into a single name: header, vocabulary data,
        // vocabulary data, lemma blocks gives three names. A section that came back after another
        // one would be listed twice and fail the comparison, so this also checks that each
        // section's blocks lie together.
        for (const auto& r : j["blocks"])
            if (sections.empty() || sections.back() != r["section"])
                sections.push_back(r["section"]);
        EXPECT_EQ(sections, c.sections) << c.name;
    }
}

}  // namespace
