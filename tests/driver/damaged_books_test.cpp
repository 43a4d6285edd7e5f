// A compiled book damaged past its header block, one to sixteen
// bytes at a time at many places of every block, indexed in turn.  A run
// that ends with return code 0 took a book that the inspector (bookdump
// --json, which reads every word, lemma pair and line of the book) reads
// whole, and built an index that verifies; every other run ends with return
// code 1 and its message, leaves the bookshelf and the earlier index as
// they were and no work file of its own, and names the book on standard
// error.  The trials are fixed
// (a seeded generator), so a failure can be run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "bookc/book_compiler.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStamp = "01/02/26 03:04:05";

// A book of several blocks of each kind: vocabulary blocks under an index
// node, text blocks, and continuation blocks of the chunk, topic and lemma
// tables; lines with joining marks and capitals, SI, ST and SR lines, and
// control lines in the text topics.
std::string damaged_book_source() {
    std::mt19937 rng(20260104);
    std::vector<std::string> words;
    while (words.size() < 1200) {
        std::string w;
        const size_t len = 3 + rng() % 8;
        for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    const auto any = [&] { return words[rng() % words.size()]; };
    std::string s =
        ".date 01/02/26\n.time 03:04:05\nCDOCNUM=DMG-1\nCTITLE=A damaged book\n"
        "CSTITLE=Damaged\nCSUBJECT Testing\nCALINE=Catalog line\n";
    for (int t = 0; t < 2200; ++t) {
        s += ".topic\n";
        if (t % 9 == 0) s += "ST Part " + any() + "\n";
        if (t % 13 == 0) s += "SI " + any() + "\n";
        if (t % 17 == 0) s += "CNOTE=" + any() + "\n";
        if (t % 3 == 0) {
            std::string line = " ";
            const int n = 4 + static_cast<int>(rng() % 12);
            for (int k = 0; k < n; ++k) {
                std::string w = any();
                if (k == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
                line += w + (k + 1 == n ? "." : rng() % 5 == 0 ? ", " : " ");
            }
            s += line + "\n";
        }
        if (t % 29 == 0) s += "SR " + any() + "\n";
    }
    for (int k = 0; k < 1100; ++k)
        s += ".lemma " + words[k] + " " + words[(k * 7 + 11) % words.size()] + "\n";
    return s;
}

// The files of the run: the book, its bookshelf, an earlier index and the
// work folder.
wholerun::Files shelf_files(const std::string& book) {
    wholerun::Files f;
    f["SHELF.BKS"] =
        std::string("BKSTITLE=Damaged books\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=1\n") +
        "BKIDATETIME=01/01/26 00:00:00\nSH DMG-1\nBKNAME=DMG\nBKDATETIME=" + kStamp +
        "\nBKFLAG=I\n";
    f["DMG.BOO"] = book;
    f["SHELF.BKI"] = "an earlier index";
    f["work/keep"] = "kept";
    return f;
}

struct Damage {
    size_t at;     // first byte flipped
    size_t count;  // bytes flipped, 1 to 16
    uint32_t seed;
};

// The damages tried: in every block after the header block, at five
// places spread over the block, one to sixteen bytes each.
std::vector<Damage> damages(const bookc::CompiledBook& book) {
    std::vector<Damage> out;
    std::mt19937 rng(7);
    const size_t blocks = book.frstb + book.pagblks;
    for (size_t b = book.frstb + 1; b < blocks; ++b) {
        for (size_t k = 0; k < 5; ++k) {
            const size_t count = 1 + (b * 5 + k) % 16;
            const size_t at = b * 4096 + k * 819 + rng() % (819 - count);
            out.push_back({at, count, static_cast<uint32_t>(rng())});
        }
    }
    return out;
}

std::string damaged(std::string bytes, const Damage& d) {
    std::mt19937 rng(d.seed);
    for (size_t i = 0; i < d.count; ++i)
        bytes[d.at + i] = static_cast<char>(bytes[d.at + i] ^ (1 + rng() % 255));
    return bytes;
}

// What breaks the rule in one run ("" when nothing does).
std::string check_run(const std::string& dir, const std::string& book) {
    const wholerun::Files before = shelf_files(book);
    wholerun::restore(dir, before);
    const testsupport::RunResult r =
        wholerun::run_in(dir, {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work", "TESTBKI"});
    const std::string& err = r.err;
    wholerun::reset_state();
    const wholerun::Files now = wholerun::snapshot(dir);
    if (r.rc == 0) {
        if (const int rc = wholerun::bookdump_rc(dir + "/DMG.BOO"); rc != 0)
            return "return code 0 for a book that bookdump ends with " + std::to_string(rc);
        const auto it = now.find("SHELF.BKI");
        if (it == now.end()) return "return code 0 without an index";
        const auto ix =
            indexread::read_index(std::vector<uint8_t>(it->second.begin(), it->second.end()));
        if (!ix.faults.empty()) return "index does not verify: " + ix.faults.front();
        return "";
    }
    const std::string last = wholerun::last_line(r.out);
    if (r.rc != 1 || !wholerun::is_numbered_message(last))
        return "return code " + std::to_string(r.rc) + " without a numbered message: " + last;
    for (const auto& [name, bytes] : now) {
        const auto was = before.find(name);
        if (was == before.end() && name.rfind("work/", 0) == 0)
            return "failed run left the work file " + name;
        if (was == before.end()) return "failed run left " + name;
        if (was->second != bytes) return "failed run changed " + name;
    }
    for (const auto& [name, bytes] : before)
        if (!now.count(name)) return "failed run lost " + name;
    if (err.rfind("Taviq32: ", 0) != 0 || err.find("DMG.BOO: ") == std::string::npos ||
        std::count(err.begin(), err.end(), '\n') != 1)
        return "the book is not named on standard error: \"" + err + "\" after " + last;
    return "";
}

TEST(DamagedBooks, EachRunTakesAWholeBookOrEndsWithItsMessageNamingTheBook) {
    const bookc::CompiledBook book = bookc::compile_book_full(damaged_book_source());
    ASSERT_GE(book.vocabulary_levels, 1);
    std::printf(
        "blocks %u, text blocks %u, vocabulary levels %d (%u leaf blocks), table blocks %u, topics "
        "%u, topic entries in header %u\n",
        book.pagblks, book.chcnt, book.vocabulary_levels, book.leaf_blocks, book.table_blocks,
        book.tpmax, book.topic_table_in_header);
    ASSERT_GE(book.table_blocks, 2u);
    ASSERT_GT(book.chcnt, 2u);
    testsupport::TempDir dir;
    ASSERT_EQ(check_run(dir.path(), book.bytes), "") << "the undamaged book";
    int built = 0, ended = 0;
    for (const Damage& d : damages(book)) {
        const std::string broken = check_run(dir.path(), damaged(book.bytes, d));
        EXPECT_EQ(broken, "") << d.count << " bytes flipped at " << d.at << " (seed " << d.seed
                              << ")";
        (wholerun::snapshot(dir.path()).count("SHELF.BK0") ? built : ended)++;
    }
    std::printf("%d runs built an index, %d ended with their message\n", built, ended);
}

}  // namespace
