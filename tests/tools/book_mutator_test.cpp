// The custom mutator of the book fuzz targets (tools/fuzz/book_mutator.h):
// it must tell the blocks of a compiled book apart, damage one block at a
// time without touching the header's date and time or the file's length,
// and take any other bytes (damaged books too) without reading outside them.
#include "fuzz/book_mutator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"

namespace {

using bookmutator::BlockKind;

// A book with every kind of block: chunk, topic and lemma tables continued
// in later blocks, a vocabulary in leaf blocks under a root index node,
// several text blocks.
const bookc::CompiledBook& deep_book() {
    static const bookc::CompiledBook book = [] {
        auto word = [](int k) {
            std::string w = "w";
            for (int i = 0, n = k; i < 4; ++i, n /= 26) w += static_cast<char>('a' + n % 26);
            return w + "xyz";
        };
        std::string s = "CTITLE=A deep book\n";
        for (int t = 0; t < 2200; ++t) s += ".topic\n " + word(t % 1500) + " and " + word(t * 7 % 1500) + ".\n";
        for (int k = 0; k < 1500; ++k) s += ".words " + word(k) + "\n";
        for (int k = 0; k < 1500; ++k) s += ".lemma " + word(k) + " " + word((k + 1) % 1500) + "\n";
        return bookc::compile_book_full(s);
    }();
    return book;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

int raw_calls = 0;
size_t count_raw(uint8_t*, size_t size, size_t) {
    ++raw_calls;
    return size;
}

TEST(BookMutator, TellsEveryBlockOfACompiledBookApart) {
    const bookc::CompiledBook& b = deep_book();
    ASSERT_GT(b.table_blocks, 0u);
    ASSERT_GE(b.vocabulary_levels, 1);
    ASSERT_GE(b.chcnt, 3u);
    const std::vector<uint8_t> data = bytes_of(b.bytes);
    const bookmutator::BookMap map = bookmutator::map_book(data.data(), data.size());
    ASSERT_EQ(map.blocks.size(), b.pagblks);
    unsigned counts[5] = {};
    for (unsigned k = 1; k <= map.blocks.size(); ++k) {
        const BlockKind kind = map.blocks[k - 1];
        ++counts[static_cast<int>(kind)];
        EXPECT_EQ(kind == BlockKind::Text, k >= b.chblk && k < b.chblk + b.chcnt) << "block " << k;
        EXPECT_FALSE(bookmutator::sites(data.data(), data.size(), map, k).empty()) << "block " << k;
    }
    EXPECT_EQ(counts[static_cast<int>(BlockKind::Header)], 1u);
    EXPECT_EQ(counts[static_cast<int>(BlockKind::Vocabulary)], b.leaf_blocks + b.index_blocks);
    EXPECT_EQ(counts[static_cast<int>(BlockKind::Table)], b.table_blocks);
    EXPECT_EQ(counts[static_cast<int>(BlockKind::Other)], 0u);
}

TEST(BookMutator, DamagesOneBlockAtATimeEveryKindOfBlockInTurn) {
    const std::vector<uint8_t> book = bytes_of(deep_book().bytes);
    const bookmutator::BookMap map = bookmutator::map_book(book.data(), book.size());
    unsigned damaged[5] = {};
    raw_calls = 0;
    const unsigned rounds = 3000;
    for (unsigned seed = 0; seed < rounds; ++seed) {
        std::vector<uint8_t> data = book;
        const size_t n = bookmutator::mutate_book(data.data(), data.size(), data.size(), seed, count_raw);
        ASSERT_EQ(n, book.size()) << "seed " << seed;
        ASSERT_EQ(std::memcmp(data.data() + 68, book.data() + 68, 18), 0) << "date and time, seed " << seed;
        std::vector<unsigned> changed;
        for (unsigned k = 1; k <= map.blocks.size(); ++k)
            if (std::memcmp(data.data() + map.offset(k), book.data() + map.offset(k), 4096) != 0)
                changed.push_back(k);
        ASSERT_LE(changed.size(), 1u) << "seed " << seed;
        if (!changed.empty()) ++damaged[static_cast<int>(map.blocks[changed[0] - 1])];
    }
    // The kinds of blocks come up alike, however few blocks a kind has.
    for (BlockKind kind : {BlockKind::Header, BlockKind::Vocabulary, BlockKind::Text, BlockKind::Table})
        EXPECT_GT(damaged[static_cast<int>(kind)], rounds / 8) << "kind " << static_cast<int>(kind);
    // libFuzzer's own mutations come now and then, over a block or the whole.
    EXPECT_GT(raw_calls, static_cast<int>(rounds / 10));
    EXPECT_LT(raw_calls, static_cast<int>(rounds / 2));
}

TEST(BookMutator, TakesAnyOtherBytesWithoutReadingBeyondThem) {
    raw_calls = 0;
    // No book: too short, or a header beyond the end.
    const std::vector<std::vector<uint8_t>> no_books = {
        {}, {0}, std::vector<uint8_t>(4095, 0), {0, 5, 1, 2, 3}, std::vector<uint8_t>(8192, 0xFF)};
    for (std::vector<uint8_t> d : no_books) {
        const int before = raw_calls;
        d.reserve(d.size() + 1);
        EXPECT_EQ(bookmutator::mutate_book(d.data(), d.size(), d.size(), 7, count_raw), d.size());
        EXPECT_EQ(raw_calls, before + 1);
    }
    // Damaged books: the compiled book with random bytes everywhere, and a
    // header whose tables and nodes point anywhere (the sanitizer build
    // catches any read outside the input).
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> d = bytes_of(deep_book().bytes);
        for (int i = 0; i < 40; ++i) d[rng() % d.size()] = static_cast<uint8_t>(rng());
        for (int i = 22; i < 68; ++i)
            if (rng() % 4 == 0) d[static_cast<size_t>(i)] = static_cast<uint8_t>(rng());
        const size_t cut = round % 3 == 0 ? d.size() - 4096 * (1 + rng() % 3) : d.size();
        d.resize(cut);
        const size_t n = bookmutator::mutate_book(d.data(), d.size(), d.size(), static_cast<unsigned>(round),
                                                  count_raw);
        EXPECT_EQ(n, d.size());
    }
}

}  // namespace
