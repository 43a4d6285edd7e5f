// The index reader against small index files laid out byte by byte by a
// test writer, and damaged variants of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "indexread/small_index_writer.h"
#include "indexread/small_indexes.h"

namespace {

using indexread::Index;
using smallindex::Description;
using smallindex::e;
using smallindex::large_index;
using smallindex::small_index;

// Runs the index reader over index files built in memory and compares the result either with the
// description they were built from or with the text of an expected fault. Each test turns a
// description into file bytes with write_index, converts them with bytes() and inspects the Index
// that read_index returns. Damage shows up as entries in its faults list, which faults_of joins
// into one searchable string. The tests that alter a file take offsets from the writer's Marks or
// from the header; these fit the undamaged layout, so each change starts from a fresh copy.
std::vector<uint8_t> bytes(const std::string& s) {
    // The braces pick the iterator-range constructor. Each char converts modulo 256, so '\xF1'
    // becomes 0xF1 even where char is signed.
    return {s.begin(), s.end()};
}

std::string faults_of(const Index& ix) {
    std::string out;
    for (const std::string& f : ix.faults) out += f + "\n";
    return out;
}

TEST(IndexReader, DecodesWhatTheWriterLaidOut) {
    for (const Description& d : {small_index(), large_index()}) {
        const Index ix = indexread::read_index(bytes(smallindex::write_index(d)));
        EXPECT_TRUE(ix.faults.empty()) << faults_of(ix);

        std::vector<std::string> words = d.words;
        // std::string compares its chars as unsigned, so this is the byte order in which the
        // writer numbers the words. The writer also drops duplicates and this list does not, so a
        // description that repeats a word would fail the size check.
        std::sort(words.begin(), words.end());
        ASSERT_EQ(ix.words.size(), words.size());
        std::map<std::string, uint32_t> number;
        for (size_t k = 0; k < words.size(); ++k) {
            EXPECT_EQ(ix.words[k].text, words[k]);
            // Word numbers start at 2^23: the third word in byte order is 0x800002.
            EXPECT_EQ(ix.words[k].number, 0x800000 + k);
            number[words[k]] = static_cast<uint32_t>(0x800000 + k);
        }

        std::vector<std::pair<uint32_t, uint32_t>> pairs, got;
        // An unlisted word cannot slip in here as number 0, because write_index looks up both
        // words of a pair with at() and throws.
        for (const auto& [v, l] : d.lemmas) pairs.push_back({number[v], number[l]});
        std::sort(pairs.begin(), pairs.end());
        for (const indexread::LemmaPair& l : ix.lemmas) got.push_back({l.variant, l.lemma});
        EXPECT_EQ(got, pairs);

        // The writer puts an all-zero entry 0 ahead of the books, so book b of the description,
        // counted from 0, is entry b + 1.
        ASSERT_EQ(ix.books.size(), d.books.size() + 1);
        for (size_t b = 0; b < d.books.size(); ++b) {
            const indexread::BookBounds& k = ix.books[b + 1];
            EXPECT_EQ(std::vector<uint32_t>({k.bttl, k.si, k.st, k.txt}),
                      std::vector<uint32_t>(
                          {d.books[b].bttl, d.books[b].si, d.books[b].st, d.books[b].txt}));
        }

        // Keyed by word number, then book number, so the comparison does not depend on the order
        // in which records arrive.
        std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> want, have;
        for (const auto& [w, books] : d.locations)
            for (const auto& [b, s] : books) want[number[w]][b] = s;
        for (const indexread::XrefRecord& r : ix.xrefs)
            for (const indexread::BookLocations& b : r.books) have[r.word][b.book] = b.sentences;
        EXPECT_EQ(have, want);

        ASSERT_EQ(ix.catalog.topics.size(), d.catalog.size());
        for (size_t t = 0; t < d.catalog.size(); ++t) {
            std::vector<std::string> records;
            for (const indexread::CatalogLine& l : ix.catalog.topics[t].lines)
                records.push_back(l.text);
            // The writer drops blanks at the end of a record, so a description whose records end
            // in blanks would not come back equal.
            EXPECT_EQ(records, d.catalog[t]) << "topic " << t;
            // Topic 0 belongs to no book, and the document number table starts with topic 1.
            if (t == 0) continue;
            const indexread::CatalogWord* docnum = ix.catalog_word(ix.catalog.topics[t].docnum_word);
            ASSERT_NE(docnum, nullptr);
            std::string want_docnum = d.catalog[t][0].substr(2);
            // The texts are code page 500, where a capital lies 0x40 above its small letter: 0xC1
            // becomes 0x81. The C library's tolower would not do this.
            for (char& c : want_docnum) c = static_cast<char>(smallindex::detail::lower(c));
            EXPECT_EQ(docnum->text, want_docnum);
        }
    }
}

TEST(IndexReader, CatalogCaseVariantsKeepTheirOrderAndNumbers) {
    const Index ix = indexread::read_index(bytes(smallindex::write_index(small_index())));
    // The group the, THE, The, tHe: the small-letter form first, then the
    // capitals, the capitalised form, the rest, on consecutive numbers.
    const auto it = std::find_if(ix.catalog.words.begin(), ix.catalog.words.end(),
                                 [](const indexread::CatalogWord& w) { return w.text == e("the"); });
    ASSERT_NE(it, ix.catalog.words.end());
    std::vector<std::string> group;
    // Members of a group carry the number of its small-letter form in normal, so the group ends at
    // the first word where that differs.
    for (auto w = it; w != ix.catalog.words.end() && w->normal == it->number; ++w)
        group.push_back(w->text);
    // Behind the key the writer stores 00 for THE (no small letters), 81 00 for The, and 02 00 02
    // for tHe, whose two small letters stand at positions 0 and 2.
    EXPECT_EQ(group, std::vector<std::string>({e("the"), e("THE"), e("The"), e("tHe")}));
}

// The damaged variants of the small index: each change and the fault that
// names it.
struct Damage {
    const char* name;
    // Edits a copy of the good file in place and may change its length; the marks are offsets in
    // the good file.
    std::function<void(std::string& f, const smallindex::Marks& m)> change;
    // A part of the expected message, enough to tell it from other faults.
    const char* fault;
};

// Numbers are stored high byte first. Without the casts a byte from 0x80 up could be sign-extended
// and spoil the result.
uint32_t get2(const std::string& f, size_t at) {
    return (static_cast<uint8_t>(f[at]) << 8) | static_cast<uint8_t>(f[at + 1]);
}
void set2(std::string& f, size_t at, uint32_t v) {
    f[at] = static_cast<char>(v >> 8);
    f[at + 1] = static_cast<char>(v);
}
// Blocks count from 1 and block 1 is the header, so block 3 starts at 8192. Block 0 must not be
// passed, as b - 1 would wrap.
size_t at_block(uint32_t b) {
    return size_t{b - 1} * 4096;
}

TEST(IndexReader, DamagedIndexesAreReported) {
    // Offsets follow the writer's layout. The lemma block's next number is at + 2, and giving it
    // the block's own number from header offset 90 closes the loop. 0x7F as the high byte puts a
    // word number below 0x800000. In the book table, 4 + 12 + 10 skips the segment head and entry
    // 0 and reaches the low half of book 1's txt. In a record's book mask, 0x08 is 0x80 >> 4, the
    // bit of book 4.
    const Damage damages[] = {
        {"lemma chain loops back",
         [](std::string& f, auto& m) { set2(f, m.at.at("lemma block") + 2, get2(f, 90)); },
         "named twice"},
        {"lemma block count too large",
         [](std::string& f, auto& m) { set2(f, m.at.at("lemma block"), 0xFFFF); }, "more than 682"},
        {"lemma pair outside the vocabulary",
         [](std::string& f, auto& m) { f[m.at.at("lemma block") + 4] = 0x7F; },
         "outside the vocabulary"},
        {"book table count", [](std::string& f, auto& m) { set2(f, m.at.at("book table"), 3); },
         "book table: 3 entries, but books is 4"},
        {"cross-reference index next beyond the file",
         [](std::string& f, auto&) { set2(f, at_block(get2(f, 116)) + 2, 0x7000); },
         "beyond the end of the file"},
        {"xrefn", [](std::string& f, auto&) { f[123] = static_cast<char>(f[123] + 1); },
         "but xrefn is"},
        {"bkiblks", [](std::string& f, auto&) { set2(f, 26, get2(f, 26) - 1); }, "bkiblks is"},
        {"a block no section holds",
         [](std::string& f, auto&) {
             f += std::string(4096, '\0');
             // The block count at header offset 26 grows with the file, so that the unclaimed
             // block is reported and not just a wrong count.
             set2(f, 26, static_cast<uint32_t>(f.size() / 4096));
         },
         "belongs to no section"},
        {"file cut short", [](std::string& f, auto&) { f.resize(f.size() - 4096); },
         "beyond the end of the file"},
        {"file not whole blocks", [](std::string& f, auto&) { f += 'x'; }, "not a whole number"},
        {"fill pattern", [](std::string& f, auto&) { f[4000] = 0; },
         "fill pattern is damaged at offsets 4000-4000"},
        {"header zero field", [](std::string& f, auto&) { f[105] = 1; },
         "dummy6 (offset 100) is not zero"},
        {"release text", [](std::string& f, auto&) { f[6] = '\xF1'; }, "relver"},
        {"sentence beyond its book",
         [](std::string& f, auto& m) { set2(f, m.at.at("book table") + 4 + 12 + 10, 100); },
         "names sentence 120, beyond the book's 100"},
        {"list length past its record",
         [](std::string& f, auto& m) { f[m.at.at("record " + e("honey")) + 1] = 0x7F; },
         "runs past its record"},
        {"bitmask group without a sentence",
         [](std::string& f, auto& m) {
             // Skips one mask byte and one length byte, which fits a word found in a single book
             // with a list shorter than 128 bytes.
             const size_t list = m.at.at("record " + e("queen")) + 2;
             // 0xE0 opens a bitmask group of two bytes; the zero after it leaves all eight
             // positions unmarked.
             f[list] = '\xE0';
             f[list + 1] = 0;
         },
         "marks no sentence"},
        {"record of a book not indexed",
         [](std::string& f, auto& m) { f[m.at.at("record " + e("bee"))] |= 0x08; },
         "names book 4, which is not indexed"},
        {"vocabulary out of order",
         [](std::string& f, auto& m) {
             // First data block: node head, level-2 length and key "---",
             // level-1 length and key: the word "---" becomes "---"
             // with its first byte 0xFF.
             f[m.at.at("vocabulary data") + 4 + 1 + 4 + 3 + 1 + 4] = '\xFF';
         },
         "does not follow"},
        {"vocabulary node type", [](std::string& f, auto& m) { f[m.at.at("vocabulary data")] = 2; },
         "is not a data node"},
        {"two sections claim one block", [](std::string& f, auto&) { set2(f, 90, get2(f, 118)); },
         "belongs to both"},
        {"catalog chunk runs past its block",
         [](std::string& f, auto& m) { f[m.at.at("catalog text")] = '\xFF'; }, "runs past"},
        {"catalog document number",
         [](std::string& f, auto& m) {
             // The table's count and next number take four bytes, then come two-byte word numbers
             // from topic 1 on. Topic 1 gets topic 2's number, which names an existing word but
             // the wrong one.
             const size_t first = m.at.at("docnum table") + 4;
             set2(f, first, get2(f, first + 2));
         },
         "is not topic 1's document number"},
        {"catalog root too long",
         [](std::string& f, auto& m) { set2(f, m.at.at("catalog root") + 2, 900); }, "beyond 896"},
        {"topic table", [](std::string& f, auto& m) { set2(f, m.at.at("topic table") + 4, 1); },
         "topic 1 starts"},
    };
    smallindex::Marks marks;
    const std::string good = smallindex::write_index(small_index(), &marks);
    for (const Damage& d : damages) {
        std::string f = good;
        d.change(f, marks);
        const Index ix = indexread::read_index(bytes(f));
        const std::string faults = faults_of(ix);
        // One change may cause several faults, so it is enough that the expected one is among
        // them.
        EXPECT_NE(faults.find(d.fault), std::string::npos) << d.name << ":\n" << faults;
    }
}

TEST(IndexReader, EmptyLevel2HeadEndsADataBlock) {
    // The head of a level-2 record whose level-1 records moved on to the
    // next block may end a data block; anywhere else it is a fault.
    smallindex::Marks m;
    const std::string good = smallindex::write_index(small_index(), &m);
    const size_t node = m.at.at("vocabulary data");
    // The used length counts the node's own four-byte head, so node + used is the first free byte.
    const uint32_t used = get2(good, node + 2);
    // The length 8 covers just the key: three bytes of number, one of text length and four of
    // text, leaving no level-1 records. The explicit 5 is needed because the literal contains a
    // zero byte.
    const std::string head = std::string("\x08\x80\x00\x0B\x04", 5) + e("zzzz");  // word 11
    for (const bool at_end : {true, false}) {
        std::string f = good;
        f.replace(node + (at_end ? used : 4), 0, head);
        // Removes the nine bytes pushed out of the block, so that later blocks stay at their
        // multiples of 4096. The block's last nine bytes must be unused for this.
        f.erase(node + 4096, head.size());
        // The used length has to take in the added head, or at the end of the block it would lie
        // outside the node's data.
        set2(f, node + 2, static_cast<uint32_t>(used + head.size()));
        const Index ix = indexread::read_index(bytes(f));
        if (at_end) {
            EXPECT_TRUE(ix.faults.empty()) << faults_of(ix);
        } else {
            EXPECT_NE(faults_of(ix).find("a level-2 record without level-1 records"),
                      std::string::npos)
                << faults_of(ix);
        }
    }
}

// Every byte changed in turn: no crash or hang anywhere, and a fault for
// every byte of the header record and of the links and counts.
TEST(IndexReader, EveryChangedLinkOrCountIsReported) {
    smallindex::Marks m;
    const std::string good = smallindex::write_index(small_index(), &m);
    std::vector<size_t> must;
    for (size_t i = 0; i < 128; ++i) must.push_back(i);
    // The sections marked below open with four bytes that hold a count or node type together with
    // a used length, a next number or zeros.
    auto four = [&](size_t at) {
        for (size_t i = 0; i < 4; ++i) must.push_back(at + i);
    };
    for (const char* mark :
         {"vocabulary root", "vocabulary data", "lemma block", "lemma index", "book table",
          "xref index", "xref root", "catalog root", "topic table", "docnum table"})
        four(m.at.at(mark));
    // Offset 50 holds a block number, which at_block must convert, while offset 46 holds an offset
    // within the header block and is used as it is.
    const uint32_t chblk = get2(good, 50), chunks = get2(good, 46);
    four(at_block(chblk));
    four(chunks);
    std::vector<bool> is_must(good.size(), false);
    for (size_t i : must) is_must[i] = true;
    for (size_t i = 0; i < good.size(); ++i) {
        // Zero bytes deep in the blocks (the unused rest) are skipped: the
        // sweep is about what the reader decodes.
        if (i >= 4096 && good[i] == 0 && (i % 4096) > 64 && !is_must[i]) continue;
        std::string f = good;
        // Flipping all eight bits always gives a different value: 0x07 becomes 0xF8.
        f[i] = static_cast<char>(f[i] ^ 0xFF);
        const Index ix = indexread::read_index(bytes(f));
        // Other bytes, such as letters of a text, may change into something equally valid, so for
        // them it is enough that read_index returns.
        if (is_must[i]) {
            EXPECT_FALSE(ix.faults.empty()) << "byte " << i;
        }
    }
}

}  // namespace
