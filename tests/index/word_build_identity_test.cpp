// A bookshelf of generated books read with one and
// with eight parts, with a pool large enough for everything and with one
// so small that the ST and SM stores spill: the chain, the MXT and every
// location list come out the same, and the lists of words without lemma
// relations hold exactly the sentences the books put them in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "word_build_fixture.h"

using genbook::GenBook;

namespace {

// Both vectors run in step: index b in each stands for the book that is later read as number b +
// 1.
struct Shelf {
    std::vector<GenBook> books;
    // For words without lemma relations: book -> word -> sentences within
    // (category, number), turned book-wide after the book is read.
    std::vector<std::map<std::string, std::set<std::pair<int, uint32_t>>>> plain;
};

// Starting at 1000 keeps four digits for the k used here (below 1500), so byte order follows k: 7
// gives "p1007", 1499 gives "p2499".
std::string name(const char* prefix, int k) {
    return prefix + std::to_string(1000 + k);
}

Shelf make_shelf(uint32_t seed, int nbooks, int lines) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    Shelf shelf;
    for (int b = 0; b < nbooks; ++b) {
        GenBook book;
        std::vector<std::string> plain_words, rel_words, ignored;
        std::map<std::string, int> variants;
        for (int k = 0; k < 1500; ++k) {
            if (pick(10) < 7) {
                plain_words.push_back(name("p", k));
                variants[plain_words.back()] = pick(4) == 0 ? 1 + pick(2) : 0;
            }
        }
        for (int k = 0; k < 400; ++k)
            if (pick(10) < 7) rel_words.push_back(name("r", k));
        for (int k = 0; k < 30; ++k) ignored.push_back(name("i-", k));
        plain_words.push_back(".");
        variants["."] = 0;
        for (const auto& w : plain_words) book.word(w, variants[w]);
        for (const auto& w : rel_words) book.word(w);
        for (const auto& w : ignored) book.word(w);

        for (int k = 0; k < 300; ++k) {
            const std::string& v = rel_words[static_cast<size_t>(pick(static_cast<int>(rel_words.size())))];
            const std::string& l = rel_words[static_cast<size_t>(pick(static_cast<int>(rel_words.size())))];
            book.lemma(v, l);
        }
        for (int k = 0; k < 10; ++k) {
            book.lemma(ignored[static_cast<size_t>(pick(30))], rel_words[static_cast<size_t>(pick(static_cast<int>(rel_words.size())))]);
            book.lemma(ignored[static_cast<size_t>(pick(30))], ignored[static_cast<size_t>(pick(30))]);
        }

        // Lines, with the reader's counters followed along.
        std::map<std::string, std::set<std::pair<int, uint32_t>>> plain;
        uint32_t counter[5] = {0, 0, 0, 0, 0};  // by category 1..4
        for (int n = 0; n < lines; ++n) {
            const int r = pick(100);
            const genbook::Kind kind = r < 1 ? genbook::Title
                                       : r < 4 ? genbook::SI
                                       : r < 9 ? genbook::ST
                                       : r < 14 ? genbook::SR
                                                : genbook::Text;
            int cat = kind == genbook::SR ? 4 : static_cast<int>(kind);
            if (kind == genbook::ST) counter[4] += 2;
            if (kind == genbook::SR) counter[4] += 2;
            counter[cat] += cat == 4 ? 1 : 3;
            uint32_t lastnum = counter[cat];
            std::vector<uint16_t> nums;
            std::vector<int> specials;
            const int count = 1 + pick(12);
            std::vector<std::pair<std::string, bool>> words;  // text, is a delimiter
            for (int k = 0; k < count; ++k) {
                const int which = pick(100);
                if (which < 70) {
                    const std::string& w = plain_words[static_cast<size_t>(pick(static_cast<int>(plain_words.size())))];
                    words.push_back({w, w == "." && cat == 4 && pick(2) == 0});
                    nums.push_back(book.num(w, pick(1 + variants[w])));
                } else if (which < 95) {
                    words.push_back({rel_words[static_cast<size_t>(pick(static_cast<int>(rel_words.size())))], false});
                    nums.push_back(book.num(words.back().first));
                } else {
                    words.push_back({ignored[static_cast<size_t>(pick(30))], false});
                    nums.push_back(book.num(words.back().first));
                }
                if (words.back().second) specials.push_back(k + 1);
            }
            for (size_t k = 0; k < words.size(); ++k) {
                const auto& [w, special] = words[k];
                if (variants.count(w)) plain[w].insert({cat, lastnum});
                if (special) {
                    const int wi = static_cast<int>(k) + 1;
                    counter[4] += wi == 1 ? 0 : (wi == count ? 1 : 2);
                    lastnum = counter[4];
                }
            }
            book.line(kind, nums, specials);
        }
        shelf.books.push_back(std::move(book));
        shelf.plain.push_back(std::move(plain));
    }
    return shelf;
}

struct ShelfRun {
    chaindump::Chain chain;
    bool st_spilled = false;
    bool sm_spilled = false;
    size_t st_records = 0;  // blocks of the last book's ST store in its spill file
};

ShelfRun read_shelf(Shelf& shelf, int parts, long kvtvbuff) {
    WordBuild build(parts, kvtvbuff, static_cast<int>(shelf.books.size()));
    for (size_t b = 0; b < shelf.books.size(); ++b) build.read(static_cast<int>(b) + 1, shelf.books[b]);
    ShelfRun run;
    run.st_spilled = testsupport::file_exists(build.dir.file("EXJTMP01.SCM"));
    run.sm_spilled = testsupport::file_exists(build.dir.file("EXJTMP02.SCM"));
    if (run.st_spilled) run.st_records = std::filesystem::file_size(build.dir.file("EXJTMP01.SCM")) / 4096;
    run.chain = build.chain();
    // One entry per word, in increasing byte order.
    for (size_t k = 1; k < run.chain.words.size(); ++k)
        EXPECT_LT(genbook::cp500(run.chain.words[k - 1].text), genbook::cp500(run.chain.words[k].text));

    // Words without lemma relations: exactly their sentences, book-wide.
    for (size_t b = 0; b < shelf.books.size(); ++b) {
        const BKSENT& e = build.st->pBKSENT[b + 1];
        const uint32_t bound[5] = {0, 0, e.bttl, e.si, e.st};
        for (const auto& [word, sentences] : shelf.plain[b]) {
            std::set<uint32_t> expected;
            for (const auto& [cat, n] : sentences) expected.insert(n + bound[cat]);
            const chaindump::ChainWord* w = chaindump::find(run.chain, word);
            EXPECT_NE(w, nullptr) << word;
            if (w == nullptr) continue;
            std::vector<uint32_t> got;
            for (const auto& r : w->records)
                if (r.book == static_cast<int>(b) + 1) got = chaindump::decode(r.list);
            EXPECT_EQ(got, std::vector<uint32_t>(expected.begin(), expected.end())) << word << " in book " << b + 1;
        }
    }
    return run;
}

chaindump::Chain without_parts(chaindump::Chain c) {
    for (auto& w : c.words) w.part = 0;
    return c;
}

TEST(WordBuildIdentity, PartsAndPoolSizeDoNotChangeTheResult) {
    Shelf shelf = make_shelf(7, 3, 8000);
    const ShelfRun eight_large = read_shelf(shelf, 8, 40000);
    EXPECT_FALSE(eight_large.st_spilled);
    EXPECT_FALSE(eight_large.sm_spilled);
    ASSERT_GT(eight_large.chain.words.size(), 1000u);
    ASSERT_GT(eight_large.chain.mxt.size(), 100u);
    std::set<int> parts;
    for (const auto& w : eight_large.chain.words) parts.insert(w.part);
    EXPECT_EQ(parts.size(), 8u);

    const ShelfRun eight_small = read_shelf(shelf, 8, 4 * 110);
    EXPECT_TRUE(eight_small.st_spilled);
    EXPECT_TRUE(eight_small.sm_spilled);
    EXPECT_EQ(eight_small.chain, eight_large.chain);

    const ShelfRun one_large = read_shelf(shelf, 1, 40000);
    const ShelfRun one_small = read_shelf(shelf, 1, 4 * 95);
    EXPECT_TRUE(one_small.st_spilled);
    EXPECT_TRUE(one_small.sm_spilled);
    EXPECT_EQ(one_large.chain, one_small.chain);
    EXPECT_EQ(one_large.chain, without_parts(eight_large.chain));
}

// One book whose occurrence chains need many times the blocks the pool
// has: its ST store holds them through its spill file, and the chain and
// its lists come out as with a pool large enough for all of them.
TEST(WordBuildIdentity, OneBookOutgrowsThePoolManyTimes) {
    Shelf shelf = make_shelf(9, 1, 30000);
    const ShelfRun large = read_shelf(shelf, 8, 40000);
    EXPECT_FALSE(large.st_spilled);
    const long buffers = 70;
    const ShelfRun small = read_shelf(shelf, 8, 4 * buffers);
    EXPECT_GT(small.st_records, 4u * buffers) << small.st_records;
    EXPECT_EQ(small.chain, large.chain);
}

}  // namespace
