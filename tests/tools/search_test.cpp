// taviq-search: its look-ups against the whole-index reader, its walk
// of a book's sentences against the sentence numbers that Taviq32 wrote into
// the index, and the program itself on the sample bookshelf.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "indexread/block_source.h"
#include "indexread/code_page_500.h"
#include "indexread/index_lookup.h"
#include "indexread/index_reader.h"
#include "bookc/book_compiler.h"
#include "search/book_access.h"
#include "search/book_finder.h"
#include "search/book_sentences.h"
#include "indexread/small_index_writer.h"
#include "support/test_support.h"
#include "tool_runs.h"

namespace {

namespace fs = std::filesystem;
using indexread::Index;

// Code page 500 bytes of a test text.
std::string e(const std::string& text) {
    // A text that cannot be converted is reported as a failure of the running test, but the
    // function still returns what is in out, so the caller goes on.
    std::string out;
    EXPECT_TRUE(indexread::utf8_to_cp500(text, out)) << text;
    return out;
}

// Each char becomes the byte of the same bit pattern, also above 0x7F where char may be negative.
std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A block source over a file in memory that notes every block asked for.
class WatchedBlocks : public indexread::BlockSource {
   public:
    explicit WatchedBlocks(const std::vector<uint8_t>& file) : memory_(file) {}
    size_t size() const override { return memory_.size(); }
    const uint8_t* block(uint32_t n) const override {
        // A set keeps a block once however often it is asked for, so the tests count different
        // blocks, not calls.
        asked.insert(n);
        return memory_.block(n);
    }
    // Mutable because block() is const in the base class and still has to note its calls. It keeps
    // growing until a test clears it.
    mutable std::set<uint32_t> asked;

   private:
    indexread::MemoryBlocks memory_;
};

// ---------------------------------------------------------------------------
// Indexes laid out by the test writer: a small one, and one whose
// vocabulary runs over many data blocks behind a chain of index blocks.

smallindex::Description small_index() {
    // Bees, colonies, colony and hives are words without locations, so look-ups also meet words
    // that have no list. Hives is a variant of two lemmas, swarm and hive.
    smallindex::Description d;
    for (const char* w : {"a", "bee", "bees", "beeswax", "colonies", "colony", "hive", "hives",
                          "honey", "queen", "swarm", "---"})
        d.words.push_back(e(w));
    d.lemmas = {{e("bees"), e("bee")},
                {e("colonies"), e("colony")},
                {e("hives"), e("swarm")},
                {e("hives"), e("hive")}};
    // The last number of each book is at least the highest sentence used for it in the locations:
    // 120 for bee in book 1, 201 of 250 for honey in book 2, 100001 for hive in book 3. Keep that
    // when adding locations.
    d.books = {{2, 5, 8, 120}, {1, 1, 3, 250}, {0, 0, 0, 100001}};
    d.locations = {
        {e("a"), {{1, {1, 2, 3}}, {2, {5}}}},
        {e("bee"), {{1, {3, 4, 6, 7, 9, 30, 31, 120}}}},
        {e("beeswax"), {{2, {7}}}},
        {e("hive"), {{1, {1}}, {3, {100001}}}},
        {e("honey"), {{2, {200, 201}}}},
        {e("queen"), {{1, {7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30}}}},
        {e("swarm"), {{3, {5, 6}}}},
        {e("---"), {{2, {1, 2}}}},
    };
    // The first group names the index itself; after it comes one group for each of the three
    // books, in the order of d.books.
    d.catalog = {{e("BKINDEX=TEST")},
                 {e("SHTQ-1"), e("DOCNUM= TQ-1"), e("BKNAME=BEES")},
                 {e("SHTQ-2"), e("DOCNUM= TQ-2"), e("BKNAME=HONEY")},
                 {e("SHTQ-3"), e("DOCNUM= TQ-3"), e("BKNAME=SWARM")}};
    return d;
}

smallindex::Description many_blocks_index() {
    smallindex::Description d;
    char buf[64];
    // Each word has 19 characters, so 1500 of them make 28,500 bytes of text against blocks of
    // 4096, which is what spreads the vocabulary over many blocks. The zero-padded number makes
    // the words rise in order.
    for (int i = 0; i < 1500; ++i) {
        std::snprintf(buf, sizeof buf, "word-%04d-long-text", i);
        d.words.push_back(e(buf));
    }
    // Pairs each odd word with the even one before it, the variant first: word 1 under word 0, up
    // to word 1399 under word 1398.
    for (int i = 0; i < 700; ++i) d.lemmas.push_back({d.words[2 * i + 1], d.words[2 * i]});
    // Word 123 gets sentence 24 of book 1 (123 % 50 + 1) and sentences 1 and 6 of book 2 (2 + 123
    // % 7). The second number is at least 2, so a list rises without duplicates, and none passes
    // the bound of 60. Words 600 to 1499 stay without locations.
    for (int i = 0; i < 600; ++i)
        d.locations[d.words[i]] = {{1, {static_cast<uint32_t>(i % 50 + 1)}},
                                   {2, {1, static_cast<uint32_t>(2 + i % 7)}}};
    d.books = {{0, 0, 0, 60}, {0, 0, 0, 60}};
    d.catalog = {
        {e("BKINDEX=BIG")}, {e("SHB-1"), e("DOCNUM= B-1")}, {e("SHB-2"), e("DOCNUM= B-2")}};
    // So few entries to an index block force the look-up through several index blocks before it
    // reaches a data block.
    d.index_block_entries = 2;
    return d;
}

// ---------------------------------------------------------------------------
// The programs, run from the folder of the test program.

using Output = testsupport::RunResult;

using toolruns::kOutputOnly;
using toolruns::run_in;

// A final newline adds no empty line, and empty output gives an empty vector, so a run that prints
// nothing compares equal to {}.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

using Shelf = toolruns::SampleShelf;
using toolruns::make_sample_shelf;

// A book whose lines try the sentence rules: an empty subtitle and an empty
// subject line (which ends the titles), delimiters in mid-line, at the
// start of a line and before the joining mark (3.14), a sentence over an
// empty line, an SR line of two sentences, a special word of the book's
// own opening a line, and a line whose first word is no line kind.
const char kEdgeBook[] =
    ".date 01/02/26\n.time 03:04:05\nCDOCNUM=EDGE-1\nCTITLE=Edge Cases\nCSTITLE=\n"
    "CSUBJECT Testing\nCSUBJECT\nCSUBJECT Never shown\n.topic\nST Start here\n"
    "Start the line without a blank.\n First part. Second part? Third part!\n"
    " . A line opening with a period\n Pi is 3.14 and e is 2.71.\n A sentence that runs\n"
    ".empty\n over an empty line.\nSR Notes first. Then more\n text after the SR line.\n"
    "SI index entry\n Always is special here. Really.\n.special Always 1 0 0\n"
    ".lemma parts part\n";

const Shelf& sample_with_edge_book() {
    // Built at the first call and then shared by the tests of this program, since making a shelf
    // means compiling and indexing its books. Tests must only read its folder; one that changes or
    // moves books makes a shelf of its own.
    static const std::unique_ptr<Shelf> s = make_sample_shelf({{"EDGE", kEdgeBook}});
    return *s;
}

// ---------------------------------------------------------------------------

TEST(SearchLookup, AgreesWithTheWholeIndexReader) {
    // Each index is read twice: whole by read_index, which gives the expected answers, and through
    // IndexLookup, which fetches blocks as it needs them. Words, numbers, prefixes, location lists
    // and lemma pairs must agree, in content and in order.
    struct Case {
        std::string name;
        std::vector<uint8_t> file;
        // Set where the vocabulary must fill more than five data blocks. With a single data block,
        // the check that a look-up reads just one of them would hold by itself.
        bool many_data_blocks;
    };
    const std::vector<Case> cases = {
        {"small", bytes(smallindex::write_index(small_index())), false},
        {"many blocks", bytes(smallindex::write_index(many_blocks_index())), true},
        {"cross-reference root in a block of its own",
         bytes(smallindex::write_index([] {
             // The same contents as the case before, with only the place of the cross-reference
             // root changed, so a difference in the answers points to how the root is found.
             smallindex::Description d = many_blocks_index();
             d.xref_root_in_block = true;
             return d;
         }())),
         true},
        {"sample", bytes(testsupport::read_file(sample_with_edge_book().index)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Index ix = indexread::read_index(c.file);
        ASSERT_TRUE(ix.faults.empty()) << ix.faults.front();
        const WatchedBlocks blocks(c.file);
        // The tables are read through the watched source as well, so its notes already hold blocks
        // at this point. The look-up is built only from tables without faults.
        const Index tables = indexread::read_index_tables(blocks);
        ASSERT_TRUE(tables.faults.empty()) << tables.faults.front();
        const indexread::IndexLookup look(blocks, tables);

        std::set<uint32_t> data_blocks, xref_words;
        // Block ranges include their last block, hence the <= in the inner loop.
        for (const indexread::BlockRange& r : ix.block_map)
            if (r.section == "vocabulary data")
                for (uint32_t b = r.first; b <= r.last; ++b) data_blocks.insert(b);
        if (c.many_data_blocks) {
            ASSERT_GT(data_blocks.size(), 5u);
        }
        std::set<std::string> texts;
        // Kept to tell whether a text made from a word below is a word itself.
        for (const indexread::Word& w : ix.words) texts.insert(w.text);

        for (const indexread::Word& w : ix.words) {
            // Must come before each look-up, or the blocks of earlier words would count towards
            // this one.
            blocks.asked.clear();
            const auto found = look.find_word(w.text);
            ASSERT_TRUE(found) << w.number;
            EXPECT_EQ(found->number, w.number);
            // A descent: one data block is read, not the vocabulary.
            EXPECT_EQ(std::count_if(blocks.asked.begin(), blocks.asked.end(),
                                    [&](uint32_t b) { return data_blocks.count(b) > 0; }),
                      1);
            // The way back from number to text, so both directions are tied to the same word.
            const auto numbered = look.word_numbered(w.number);
            ASSERT_TRUE(numbered);
            EXPECT_EQ(numbered->text, w.text);
            // Two near misses for each word: one byte longer, and one byte shorter. The shorter
            // one can be a real word, as "bees" gives "bee", and is then passed over. From "a" it
            // gives the empty text, which must not be found.
            for (const std::string& other : {w.text + '\x01', w.text.substr(0, w.text.size() - 1)})
                if (!texts.count(other)) {
                    EXPECT_FALSE(look.find_word(other)) << other;
                }
        }
        std::set<std::string> prefixes;
        // Among the long words the lengths 1, 2 and 5 ("word-") match all 1500, while 11
        // ("word-0123-l") matches one, so both wide and narrow ranges are tried. A length beyond
        // the word's end gives the whole word.
        for (const indexread::Word& w : ix.words)
            for (size_t n : {size_t{1}, size_t{2}, size_t{5}, size_t{11}, w.text.size()})
                prefixes.insert(w.text.substr(0, n));
        for (const std::string& prefix : prefixes) {
            std::vector<uint32_t> want, got;
            // The expected numbers come from a plain scan in index order, so the look-up has to
            // return its matches in that order too.
            for (const indexread::Word& v : ix.words)
                if (v.text.compare(0, prefix.size(), prefix) == 0) want.push_back(v.number);
            for (const indexread::Word& v : look.words_with_prefix(prefix)) got.push_back(v.number);
            EXPECT_EQ(got, want) << prefix;
        }
        // The edges: a text of one zero byte is no word, the number just past the last word
        // belongs to none, and the empty prefix stands for the whole vocabulary.
        EXPECT_FALSE(look.find_word(std::string(1, '\0')));
        EXPECT_FALSE(look.word_numbered(indexread::kFirstWordNumber + ix.words.size()));
        EXPECT_EQ(look.words_with_prefix("").size(), ix.words.size());

        for (const indexread::XrefRecord& r : ix.xrefs) {
            xref_words.insert(r.word);
            const std::vector<indexread::ListPlace> places = look.lists_of(r.word);
            // Stops here when the lengths differ, because the loop below uses one index for both
            // lists.
            ASSERT_EQ(places.size(), r.books.size()) << r.word;
            for (size_t i = 0; i < places.size(); ++i) {
                EXPECT_EQ(places[i].book, r.books[i].book);
                EXPECT_EQ(look.sentences(places[i]), r.books[i].sentences);
            }
        }
        // A word without a cross-reference record gives an empty list, not an error.
        for (const indexread::Word& w : ix.words)
            if (!xref_words.count(w.number)) {
                EXPECT_TRUE(look.lists_of(w.number).empty());
            }
        // Both sides become plain number pairs, which can be compared and printed. The order of
        // the pairs counts as well.
        std::vector<std::pair<uint32_t, uint32_t>> want, got;
        for (const indexread::LemmaPair& p : ix.lemmas) want.push_back({p.variant, p.lemma});
        for (const indexread::LemmaPair& p : look.lemma_pairs()) got.push_back({p.variant, p.lemma});
        EXPECT_EQ(got, want);
    }
}

// Every byte of a small index changed in turn: the tables are refused or
// every look-up answers or reports the damage, never reading outside the
// file (the sanitizer build watches) or walking without end.
TEST(SearchLookup, DamagedIndexIsReportedNeverFollowedBlindly) {
    // The undamaged index supplies the words and numbers to ask for, so each look-up on a damaged
    // copy starts from a sensible question.
    const std::string good = smallindex::write_index(small_index());
    const Index ix = indexread::read_index(bytes(good));
    // The blocks the look-ups read (the catalog's are the whole-index
    // reader's to check).
    std::vector<bool> looked_up(good.size() / 4096 + 1, true);
    // Block numbers start at 1 and this vector at 0, hence b - 1; byte i belongs to entry i /
    // 4096. Blocks that the map does not name keep the initial true and are damaged too.
    for (const indexread::BlockRange& r : ix.block_map)
        for (uint32_t b = r.first; b <= r.last; ++b)
            looked_up[b - 1] = r.section.rfind("catalog", 0) != 0;
    size_t refused = 0, reported = 0;
    for (size_t i = 0; i < good.size(); ++i) {
        // Bytes no table uses: the rest of blocks, the header's fill.
        static const char kFill[] = "\xBA\xBE\xFA\xCE";
        // After the first block, a zero byte counts as unused only past offset 64 of its block; a
        // zero nearer the start is still changed. In the first block the fill is compared by i %
        // 4, so it must repeat in step with the file offset.
        if (!looked_up[i / 4096] || (i >= 4096 && good[i] == 0 && i % 4096 > 64) ||
            (i >= 128 && i < 4096 && good[i] == kFill[i % 4]))
            continue;
        // A fresh copy each time keeps the damage to one byte. XOR with 0xFF turns every bit over,
        // so the byte is sure to differ.
        std::string f = good;
        f[i] = static_cast<char>(f[i] ^ 0xFF);
        const std::vector<uint8_t> file = bytes(f);
        const indexread::MemoryBlocks blocks(file);
        const Index tables = indexread::read_index_tables(blocks);
        // Tables with faults end the trial here: a look-up is only built on tables that passed.
        if (!tables.faults.empty()) {
            ++refused;
            continue;
        }
        const indexread::IndexLookup look(blocks, tables);
        // The answers are not compared, as a changed byte may give another valid answer. What
        // counts is that the calls return or throw DamagedIndex; an exception of another type
        // would leave the handler and fail the test.
        try {
            look.lemma_pairs();
            look.words_with_prefix("");
            for (const indexread::Word& w : ix.words) {
                look.find_word(w.text);
                look.word_numbered(w.number);
                for (const indexread::ListPlace& p : look.lists_of(w.number)) look.sentences(p);
            }
        } catch (const indexread::DamagedIndex&) {
            ++reported;
        }
    }
    // Both ways of noticing damage must have occurred, or the loop could pass without having tried
    // one of them.
    EXPECT_GT(refused, 0u);
    EXPECT_GT(reported, 0u);
}

// The walk of each book numbers its sentences as the index does: every
// sentence number of the book's location lists leads to a sentence that
// holds the word (or a variant the book records under it), every indexed
// word of a sentence is listed at its number, and a whole walk counts the
// bounds of the book table.
TEST(SearchSentences, WalkNumbersTheSentencesAsTheIndexDoes) {
    // Two views of the same books are set against each other: the location lists of the index,
    // turned round to go from sentence to words, and the sentences that the walk reads from the
    // book files. The check runs both ways, so a number or word that only one side has fails.
    const Shelf& s = sample_with_edge_book();
    const Index ix = indexread::read_index(bytes(testsupport::read_file(s.index)));
    ASSERT_TRUE(ix.faults.empty());
    std::map<std::string, uint32_t> number_of;
    for (const indexread::Word& w : ix.words) number_of[w.text] = w.number;
    // A multimap, because one variant can stand under several lemmas.
    std::multimap<uint32_t, uint32_t> lemmas_of;
    for (const indexread::LemmaPair& p : ix.lemmas) lemmas_of.emplace(p.variant, p.lemma);
    // A word and the lemmas (and their lemmas) its sentences are also listed under.
    auto listed_under = [&](uint32_t w) {
        // The set is both the result and the mark of what has been seen: a lemma goes on the list
        // only when it is new, so lemmas that point at each other cannot loop. With a under b and
        // b under c, a gives a, b and c.
        std::set<uint32_t> out{w};
        for (std::vector<uint32_t> todo{w}; !todo.empty();) {
            const uint32_t x = todo.back();
            todo.pop_back();
            for (auto [it, end] = lemmas_of.equal_range(x); it != end; ++it)
                if (out.insert(it->second).second) todo.push_back(it->second);
        }
        return out;
    };

    const std::vector<search::IndexedBook> books = search::catalog_books(ix);
    // The four books of the sample shelf and the edge book.
    ASSERT_EQ(books.size(), 5u);
    search::BookLibrary library;
    for (const search::IndexedBook& book : books) {
        SCOPED_TRACE(book.name);
        std::map<uint32_t, std::set<uint32_t>> listed;  // sentence -> words listed there
        for (const indexread::XrefRecord& r : ix.xrefs)
            for (const indexread::BookLocations& b : r.books)
                if (b.book == book.number)
                    for (uint32_t n : b.sentences) listed[n].insert(r.word);
        // The keys of a map come out rising and without duplicates, so this list can be compared
        // directly with the sorted result.
        std::vector<uint32_t> wanted;
        for (const auto& [n, w] : listed) wanted.push_back(n);
        // The book number is used as the index as it is, without subtracting one.
        const indexread::BookBounds& k = ix.books[book.number];
        const search::Bounds bounds{k.bttl, k.si, k.st, k.txt};

        std::vector<uint32_t> got;
        std::string why;
        // The counting and the walk take no book as an argument; they work on the one that
        // with_book has opened, so they belong inside its callback. When the book cannot be read,
        // the result is false and why holds the reason.
        const bool read = library.with_book(
            s.dir.file(book.file_name()), book.datetime,
            [&] {
                // Comparing the four bounds as one vector shows them together when they differ.
                const search::Bounds whole = search::count_sentences();
                EXPECT_EQ(std::vector<uint32_t>({whole.bttl, whole.si, whole.st, whole.txt}),
                          std::vector<uint32_t>({k.bttl, k.si, k.st, k.txt}));
                // Every sentence that holds a listed number, each word
                // checked against the list of its own line part.
                search::SentenceWalkRequest r;
                r.bounds = bounds;
                r.wanted = &wanted;
                // Accepts each candidate, so no sentence is dropped for the words it holds and
                // only the wanted numbers decide.
                r.match = [](search::SentenceView&, std::vector<bool>&) { return true; };
                r.found = [&](search::Sentence&& sentence) {
                    // Kept by number because the parts of one sentence can carry different
                    // numbers, and a word must be listed at the number of its own part.
                    std::map<uint32_t, std::set<uint32_t>> under;  // part -> words listed for its words
                    for (const search::SentenceWord& w : sentence.words) {
                        if (w.form.empty()) continue;
                        const auto it = number_of.find(w.form);
                        // This lambda returns a bool, so the ASSERT macros, which return without a
                        // value, cannot be used. The check below therefore skips the word by hand
                        // before the iterator is used.
                        EXPECT_NE(it, number_of.end())
                            << "sentence " << w.number << ": "
                            << indexread::cp500_to_utf8(w.form) << " is not in the index";
                        if (it == number_of.end()) continue;
                        // It is enough that the word or one of its lemmas is listed at this
                        // number, but all of them are noted, since the check the other way may ask
                        // for any of them.
                        const std::set<uint32_t> u = listed_under(it->second);
                        under[w.number].insert(u.begin(), u.end());
                        EXPECT_TRUE(std::any_of(
                            u.begin(), u.end(),
                            [&](uint32_t x) { return listed[w.number].count(x) > 0; }))
                            << "sentence " << w.number << ": "
                            << indexread::cp500_to_utf8(w.form) << " is not listed there";
                    }
                    for (uint32_t n = sentence.span.first; n <= sentence.span.last; ++n) {
                        // The count must come before listed[n] in the next loop: the operator
                        // creates an absent entry, and a number without words would then look
                        // listed.
                        if (listed.count(n)) got.push_back(n);
                        for (uint32_t w : listed[n])
                            EXPECT_TRUE(under[n].count(w))
                                << "sentence " << n << " lacks word " << w << ": " << sentence.text;
                    }
                    // True lets the walk go on to the next sentence, which it must do for got to
                    // become complete.
                    return true;
                };
                search::walk_sentences(r);
            },
            why);
        // Sorting does not remove duplicates, so a number reported for two sentences still makes
        // the comparison fail.
        std::sort(got.begin(), got.end());
        EXPECT_TRUE(read) << why;
        EXPECT_EQ(got, wanted);
    }
}

// A book whose only topic is the profile: after its title line, the rest of
// the profile topic is read as text (the control line between the two text
// lines passed over), so its words are indexed as text sentences 1 and 2
// (the period that ends the second line steps the counter once more), and
// taviq-search shows them.
TEST(SearchProgram, ABookWithoutTopic1IsIndexedAndShownThroughItsProfile) {
    // The control line CALINE stands between the two text lines to show that it neither ends the
    // sentence nor adds words to it.
    const auto s = make_sample_shelf({{"FLOW",
                                 ".date 01/02/26\n.time 03:04:05\nCDOCNUM=FLOW-1\nCTITLE=Water\n"
                                 " Rivers run\nCALINE=A. Author\n to the sea.\n"}});
    const Index ix = indexread::read_index(bytes(testsupport::read_file(s->index)));
    ASSERT_TRUE(ix.faults.empty());
    const std::vector<search::IndexedBook> books = search::catalog_books(ix);
    // Four sample books and this one, which comes last; the name check below confirms that back()
    // is the right book.
    ASSERT_EQ(books.size(), 5u);
    const uint32_t flow = books.back().number;
    ASSERT_EQ(books.back().name, "FLOW");
    const indexread::BookBounds& k = ix.books[flow];
    // The title is sentence 3 and the bounds before the text stay at 3, so the text lines become 3
    // + 1 = 4 and 3 + 2 = 5, and the last step of the counter gives 6.
    EXPECT_EQ(std::vector<uint32_t>({k.bttl, k.si, k.st, k.txt}), std::vector<uint32_t>({3, 3, 3, 6}));
    std::map<std::string, std::vector<uint32_t>> sentences;
    for (const indexread::XrefRecord& r : ix.xrefs)
        for (const indexread::BookLocations& b : r.books)
            if (b.book == flow) sentences[indexread::cp500_to_utf8(ix.word(r.word)->text)] = b.sentences;
    // The title's word is expected in lower case although the source has "Water". The closing
    // period is an entry of its own, marked by a leading byte 1, at the number of the line it
    // ends.
    const std::map<std::string, std::vector<uint32_t>> expected = {
        {"water", {3}}, {"rivers", {4}}, {"run", {4}},     {"to", {5}},
        {"the", {5}},   {"sea", {5}},    {"\x01.", {5}}};
    EXPECT_EQ(sentences, expected);

    // The word "sea" is listed at 5, yet the program answers with sentence 4: a sentence over two
    // lines is shown once, under its first number, whichever line holds the word.
    for (const auto& [word, line] :
         {std::pair<std::string, std::string>{"rivers", "sentence 4: [Rivers] run to the sea."},
          {"sea", "sentence 4: Rivers run to the [sea]."}}) {
        const Output out = run_in(s->dir.path(), "taviq-search", "SAMPLE.BKI " + word, kOutputOnly);
        EXPECT_EQ(out.rc, 0);
        EXPECT_EQ(lines_of(out.out), std::vector<std::string>{"FLOW.BOO (FLOW-1) " + line});
    }
}

// ---------------------------------------------------------------------------
// The program on the sample bookshelf, each answer as the book sources have
// it: the sentence whole (also when it runs over lines), the words matched
// in brackets.

TEST(SearchProgram, AnswersAsTheBookSourcesSay) {
    // Each row is one run of the program on the shared shelf. Its whole output is compared, so
    // wording, order, brackets and sentence numbers all count, and a change to the sample books or
    // the edge book shifts the numbers here.
    const Shelf& s = sample_with_edge_book();
    struct Case {
        // Printed only when a row fails.
        const char* what;
        // Goes into a command line, so quotes are needed twice: once for the C++ literal and once
        // for the shell. The phrase row reaches the program as "green tea" with its quotes still
        // on.
        std::string args;
        // In these rows 0 goes with at least one line of output and 1 with none.
        int rc;
        std::vector<std::string> out;  // standard output, line by line
    };
    // The count rows can be checked by adding: 13 + 7 + 6 + 5 + 1 = 32 sentences in 5 books. With
    // a limit of 20 the first two books use it up, 13 + 7, and the later ones are not listed.
    const Case cases[] = {
        {"a word in several books",
         "water",
         0,
         {"BREAD.BOO (TQ-BREAD-02) sentence 36: Flour, [water], salt and yeast",
          "BREAD.BOO (TQ-BREAD-02) sentence 48: Good bread needs only four things: flour, [water], "
          "salt and yeast.",
          "BREAD.BOO (TQ-BREAD-02) sentence 60: Mix 500 g of flour, 350 g of [water], 10 g of salt "
          "and 7 g of dried yeast.",
          "BREAD.BOO (TQ-BREAD-02) sentence 73: A sourdough starter is flour and [water] in which "
          "wild yeasts and bacteria live.",
          "TEA.BOO (TQ-TEA-04) sentence 49: Green teas want [water] well below the boil; black "
          "teas "
          "want it boiling.",
          "TEA.BOO (TQ-TEA-04) sentence 53: Never brew green tea with boiling [water]!"}},
        {"a case variant: every spelling of the word",
         "TEA --max 4",
         0,
         {"TEA.BOO (TQ-TEA-04) sentence 3: The [Tea] Table",
          "TEA.BOO (TQ-TEA-04) sentence 6: [Tea]", "TEA.BOO (TQ-TEA-04) sentence 9: [Tea]",
          "TEA.BOO (TQ-TEA-04) sentence 24: Kinds of [tea]"}},
        {"the capitals of the text too",
         "tea grown",
         0,
         {"TEA.BOO (TQ-TEA-04) sentence 41: [TEA] [grown] high in the hills is picked slowly and "
          "by hand."}},
        {"a prefix",
         "swarm*",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 36: [swarming]",
          "BEES.BOO (TQ-BEES-01) sentence 62: Most keepers spend less than an hour a week with "
          "each hive, except during the [swarming] season.",
          "BEES.BOO (TQ-BEES-01) sentence 102: Summer: add supers, watch for [swarming], and "
          "harvest the honey."}},
        {"a variant alone, though the book records it under its lemma",
         "steeping",
         0,
         {"TEA.BOO (TQ-TEA-04) sentence 21: [steeping]",
          "TEA.BOO (TQ-TEA-04) sentence 57: Longer [steeping] makes a bitter cup?"}},
        {"a lemma query: the lemma and every variant",
         "--lemma steeped",
         0,
         {"TEA.BOO (TQ-TEA-04) sentence 21: [steeping]",
          "TEA.BOO (TQ-TEA-04) sentence 55: [Steep] for three minutes, then taste.",
          "TEA.BOO (TQ-TEA-04) sentence 57: Longer [steeping] makes a bitter cup?",
          "TEA.BOO (TQ-TEA-04) sentence 59: Not always: some teas are [steeped] twice, or three "
          "times."}},
        {"two words in one sentence of one book only (each is in two books)",
         "hour week",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 62: Most keepers spend less than an [hour] a [week] with "
          "each hive, except during the swarming season."}},
        {"a word in no book", "marmalade", 1, {}},
        {"the first sentence of a book: its title",
         "guide",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 3: Keeping Bees: A First [Guide]"}},
        {"a subject line, a title sentence",
         "apiculture",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 9: [Apiculture]"}},
        {"a sentence in the middle of a book, over two lines",
         "eggs",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 70: The queen lays the [eggs]; the workers clean, build "
          "comb, feed the young, guard the entrance and forage for nectar and pollen."}},
        {"the last sentence of a book",
         "weight",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 106: Winter: leave the hive closed; heft it now and then "
          "to feel its [weight]."}},
        {"a book of code page 351, and a word the book holds as three",
         "\"Saturn's\"",
         0,
         {"STARS.BOO (TQ-STARS-03) sentence 63: Jupiter shows four bright moons in small "
          "binoculars; [Saturn]['][s] rings need a telescope magnifying about thirty times."}},
        {"an SR line of two sentences, the second running on", "first then", 1, {}},
        {"",
         "text after",
         0,
         {"EDGE.BOO (EDGE-1) sentence 32: Then more [text] [after] the SR line."}},
        // The index numbers the lines of a sentence one apart: words on two
        // of its lines meet all the same.
        {"words of one sentence on two lines",
         "more text",
         0,
         {"EDGE.BOO (EDGE-1) sentence 32: Then [more] [text] after the SR line."}},
        {"a sentence over an empty line",
         "runs",
         0,
         {"EDGE.BOO (EDGE-1) sentence 24: A sentence that [runs] over an empty line."}},
        {"a delimiter before the joining mark keeps the sentence",
         "14 pi",
         0,
         {"EDGE.BOO (EDGE-1) sentence 21: . A line opening with a period [Pi] is 3.[14] and e is "
          "2.71."}},
        {"parts of a line",
         "part",
         0,
         {"EDGE.BOO (EDGE-1) sentence 15: First [part].",
          "EDGE.BOO (EDGE-1) sentence 17: Second [part]?",
          "EDGE.BOO (EDGE-1) sentence 19: Third [part]!"}},
        {"a subject line after an empty one is no title", "shown", 1, {}},
        // A sentence over several lines that holds the word on more than
        // one of them counts once.
        {"counts per book",
         "--count the",
         0,
         {"BEES.BOO (TQ-BEES-01): 13 sentences", "BREAD.BOO (TQ-BREAD-02): 7 sentences",
          "STARS.BOO (TQ-STARS-03): 6 sentences", "TEA.BOO (TQ-TEA-04): 5 sentences",
          "EDGE.BOO (EDGE-1): 1 sentence", "32 sentences in 5 books"}},
        {"counts with a limit",
         "--count --max 20 the",
         0,
         {"BEES.BOO (TQ-BEES-01): 13 sentences", "BREAD.BOO (TQ-BREAD-02): 7 sentences",
          "20 sentences in 2 books"}},
        {"a phrase: the words side by side, in this order",
         "\"\\\"green tea\\\"\"",
         0,
         {"TEA.BOO (TQ-TEA-04) sentence 38: Black tea is fully oxidised; [green] [tea] is heated "
          "early so that it is not.",
          "TEA.BOO (TQ-TEA-04) sentence 53: Never brew [green] [tea] with boiling water!"}},
        {"either word, or a word without another",
         "\"(honey OR bread) -the\" --max 4",
         0,
         {"BEES.BOO (TQ-BEES-01) sentence 18: [honey]",
          "BEES.BOO (TQ-BEES-01) sentence 54: [Honey] bees pollinate fruit trees, vegetables and "
          "wild flowers.",
          "BEES.BOO (TQ-BEES-01) sentence 56: A single colony can visit millions of blossoms in one "
          "summer, and a healthy hive gives its keeper between ten and thirty kilograms of [honey] "
          "each year.",
          "BREAD.BOO (TQ-BREAD-02) sentence 3: [Bread] at Home"}},
        {"the books, in book order", "--books \"tea OR water\"", 0,
         {"BREAD.BOO (TQ-BREAD-02): 4 sentences: Bread at Home",
          "TEA.BOO (TQ-TEA-04): 10 sentences: The Tea Table"}},
        {"the books with the most matches first", "--books --sort hits \"tea OR water\"", 0,
         {"TEA.BOO (TQ-TEA-04): 10 sentences: The Tea Table",
          "BREAD.BOO (TQ-BREAD-02): 4 sentences: Bread at Home"}},
        {"the sentences of the book with the most matches first",
         "--sort hits --max 2 \"tea OR water\"", 0,
         {"TEA.BOO (TQ-TEA-04) sentence 3: The [Tea] Table", "TEA.BOO (TQ-TEA-04) sentence 6: [Tea]"}},
        {"the catalog: a word of titles and of a book name",
         "--catalog bread",
         0,
         {"BREAD.BOO (TQ-BREAD-02): Bread at Home, by J. Okafor"}},
        {"the catalog: an author, by prefix",
         "--catalog hart*",
         0,
         {"BEES.BOO (TQ-BEES-01): Keeping Bees: A First Guide, by M. Hartley"}},
        {"the catalog: a document number in any case",
         "--catalog tq-stars-03",
         0,
         {"STARS.BOO (TQ-STARS-03): Looking Up: Stargazing for Everyone, by R. Lindqvist"}},
        {"the catalog: a subject",
         "--catalog drinks",
         0,
         {"TEA.BOO (TQ-TEA-04): The Tea Table, by S. Moreau and P. Tanaka"}},
        {"the catalog: every word must match",
         "--catalog sample press",
         0,
         {"BEES.BOO (TQ-BEES-01): Keeping Bees: A First Guide, by M. Hartley",
          "TEA.BOO (TQ-TEA-04): The Tea Table, by S. Moreau and P. Tanaka"}},
        {"the catalog: nothing", "--catalog marmalade", 1, {}},
    };
    for (const Case& c : cases) {
        const Output o = run_in(s.dir.path(), "taviq-search", "SAMPLE.BKI " + c.args, kOutputOnly);
        EXPECT_EQ(o.rc, c.rc) << c.what << ": " << c.args;
        EXPECT_EQ(lines_of(o.out), c.out) << c.what << ": " << c.args;
    }
}

TEST(SearchProgram, JsonOneObjectPerHit) {
    const Shelf& s = sample_with_edge_book();
    // The shell takes the outer quotes away, and the program itself splits Saturn's into the three
    // index words that are marked below.
    const Output o =
        run_in(s.dir.path(), "taviq-search", "SAMPLE.BKI --json \"Saturn's\"", kOutputOnly);
    ASSERT_EQ(o.rc, 0);
    const std::vector<std::string> lines = lines_of(o.out);
    // Must hold before lines[0] is read.
    ASSERT_EQ(lines.size(), 1u);
    const nlohmann::json j = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(j["book"], 3);
    EXPECT_EQ(j["file"], "STARS.BOO");
    EXPECT_EQ(j["docnum"], "TQ-STARS-03");
    // The sentence runs over three lines: numbers 63 to 65.
    EXPECT_EQ(j["sentence"], 63);
    // The number of the sentence's last line, so a reader can tell that 63, 64 and 65 are one
    // sentence.
    EXPECT_EQ(j["last"], 65);
    EXPECT_EQ(j["kind"], "text");
    EXPECT_EQ(j["text"],
              "Jupiter shows four bright moons in small binoculars; Saturn's rings need a "
              "telescope magnifying about thirty times.");
    // Offsets start at 0 and end is exclusive: the text before "Saturn" has 53 characters, the
    // word 6, so it runs from 53 to 59 and the apostrophe starts at 59.
    EXPECT_EQ(j["marked"], nlohmann::json::parse(R"([{"word": "Saturn", "start": 53, "end": 59},
                                                    {"word": "'", "start": 59, "end": 60},
                                                    {"word": "s", "start": 60, "end": 61}])"));

    // Offsets count characters, not bytes: the degree sign is one.
    const Output bake =
        run_in(s.dir.path(), "taviq-search", "SAMPLE.BKI --json --max 1 bake for", kOutputOnly);
    // With at(0) an empty output throws and fails the test, where [0] would read past the end of
    // the vector.
    const nlohmann::json b = nlohmann::json::parse(lines_of(bake.out).at(0));
    EXPECT_EQ(b["text"],
              "Shape the loaf, let it rise for 45 minutes and bake it at 230 \u00B0C for about 35 "
              "minutes.");
    // Marks follow the text, not the query, and both places of "for" are given. The second starts
    // at 65; counted in UTF-8 bytes it would be 66, as the degree sign takes two.
    EXPECT_EQ(b["marked"], nlohmann::json::parse(R"([{"word": "for", "start": 28, "end": 31},
                                                    {"word": "bake", "start": 47, "end": 51},
                                                    {"word": "for", "start": 65, "end": 68}])"));
    // Counts as JSON too.
    const Output count =
        run_in(s.dir.path(), "taviq-search", "SAMPLE.BKI --json --count swarming", kOutputOnly);
    // Compared as text and not parsed, so the order of the keys and the lack of blanks are checked
    // as well.
    EXPECT_EQ(
        lines_of(count.out),
        std::vector<std::string>({R"({"book":1,"file":"BEES.BOO","docnum":"TQ-BEES-01","count":3})",
                                  R"({"total":3,"books":1})"}));
}

// A book that is missing or has changed since it was indexed is reported,
// and the other books are still searched; books are found through the
// bookshelf's qualifiers or along a search path.
TEST(SearchProgram, FindsBooksAsTheBuilderDidAndReportsTheOthers) {
    // A search path set in the caller's environment could lead to books that this test expects to
    // be missing.
    testsupport::unset_env("KVTPATH");
    // A shelf of its own, because the steps below change, cut, remove and move its books. They
    // build on each other, so their order matters.
    const std::unique_ptr<Shelf> s = make_sample_shelf();
    const std::string dir = s->dir.path();
    const std::string tea_line =
        "TEA.BOO (TQ-TEA-04) sentence 53: Never brew green tea with boiling [water]!";
    const std::string bread_line =
        "BREAD.BOO (TQ-BREAD-02) sentence 36: Flour, [water], salt and yeast";

    // The tea book changed: another date in its header.
    const std::string tea = testsupport::read_file(s->dir.file("tea.boo"));
    std::string changed = tea;
    // The date starts at offset 68, and its fourth character, the tens digit of the day, becomes
    // the code page 500 digit 2.
    changed[68 + 3] = '\xF2';  // 05/09/26 becomes 05/29/26
    testsupport::write_file(s->dir.file("tea.boo"), changed);
    // The answer is incomplete: exit code 3.
    Output o = run_in(dir, "taviq-search", "SAMPLE.BKI water");
    EXPECT_EQ(o.rc, 3);
    EXPECT_NE(o.out.find(bread_line), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(tea_line), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("taviq-search: book 4 TEA.BOO (TQ-TEA-04): its date and time 05/29/26 "
                         "14:20:45 are not those it was indexed with (05/09/26 14:20:45); its "
                         "sentences are left out\n"),
              std::string::npos)
        << o.out;
    // Damaged past reading.
    testsupport::write_file(s->dir.file("tea.boo"), tea.substr(0, 5000));
    o = run_in(dir, "taviq-search", "SAMPLE.BKI water");
    EXPECT_EQ(o.rc, 3);
    EXPECT_NE(o.out.find(" is not a whole book file; its sentences are left out"),
              std::string::npos)
        << o.out;
    // Missing: its matching sentences as the index counts them, on
    // standard error; counting needs the book, as its two sentences with
    // the word might be one.
    fs::remove(s->dir.file("tea.boo"));
    // From here until it is written back, the tea book is absent. Its two matches for water,
    // sentences 49 and 53, are known only from the index.
    o = run_in(dir, "taviq-search", "SAMPLE.BKI water");
    EXPECT_EQ(o.rc, 3);
    EXPECT_NE(o.out.find("book 4 TEA.BOO (TQ-TEA-04): TEA.BOO is missing"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("taviq-search: 2 matching sentences in 1 book that could not be read: "
                         "TEA.BOO\n"),
              std::string::npos)
        << o.out;
    o = run_in(dir, "taviq-search", "SAMPLE.BKI --count water", kOutputOnly);
    EXPECT_EQ(o.rc, 3);
    // The tea book's two sentences are in neither the lines nor the total; only the exit code 3
    // tells that something was left out.
    EXPECT_EQ(o.out, "BREAD.BOO (TQ-BREAD-02): 4 sentences\n4 sentences in 1 book\n");
    // As JSON, the incomplete part too.
    o = run_in(dir, "taviq-search", "SAMPLE.BKI --json --books water", kOutputOnly);
    EXPECT_EQ(o.rc, 3);
    EXPECT_EQ(lines_of(o.out),
              std::vector<std::string>(
                  {R"({"book":2,"file":"BREAD.BOO","docnum":"TQ-BREAD-02","title":"Bread at Home","count":4})",
                   R"({"unread_sentences":2,"unread_books":[{"book":4,"file":"TEA.BOO","docnum":"TQ-TEA-04","count":2,"why":"TEA.BOO is missing"}]})"}));
    // A book with one sentence holding the word is counted from the index.
    o = run_in(dir, "taviq-search", "SAMPLE.BKI --count brew", kOutputOnly);
    // Here the answer is complete although the book is absent, so the exit code is 0 and not 3.
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.out, "TEA.BOO (TQ-TEA-04): 1 sentence\n1 sentence in 1 book\n");
    // Only missing books hold the words: nothing found, and the answer is
    // incomplete.
    o = run_in(dir, "taviq-search", "SAMPLE.BKI boiling");
    // Exit code 3 and not 1: the program must not claim that nothing was found when the index
    // names a book it could not read.
    EXPECT_EQ(o.rc, 3);
    EXPECT_EQ(o.out.find("no sentence holds every word"), std::string::npos) << o.out;
    // The whole book is put back, as the steps below move it and expect its sentences again.
    testsupport::write_file(s->dir.file("tea.boo"), tea);

    // The books moved into folders that a bookshelf names, and one along a
    // search path: found through --shelf, --path or KVTPATH, not without.
    fs::create_directories(s->dir.path() + "/shelves/lib");
    fs::create_directories(s->dir.path() + "/far");
    for (const char* b : {"bees.boo", "bread.boo", "stars.boo"})
        fs::rename(s->dir.file(b), s->dir.path() + "/shelves/lib/" + b);
    // The tea book goes to a folder of its own, outside the one the bookshelf will name, so a
    // shelf and a path can be told apart by which books they find.
    fs::rename(s->dir.file("tea.boo"), s->dir.path() + "/far/TEA.BOO");
    std::string shelf = testsupport::read_file(s->dir.file("sample.BKS"));
    // The qualifier line goes in front of the first SH line. Without such a line find() gives npos
    // and insert() throws, which fails the test. The folder is written with a backslash, though it
    // was made with "/".
    shelf.insert(shelf.find("SH "), "BKSDEFQUAL=shelves\\lib\n");
    testsupport::write_file(s->dir.file("moved.BKS"), shelf);
    EXPECT_EQ(
        run_in(dir, "taviq-search", "SAMPLE.BKI water --max 1 --shelf moved.BKS", kOutputOnly).out,
        bread_line + "\n");
    // The bookshelf leads to the other three books only, so a word that just the tea book holds
    // leaves the answer incomplete.
    o = run_in(dir, "taviq-search", "SAMPLE.BKI boiling --shelf moved.BKS");
    EXPECT_EQ(o.rc, 3);
    EXPECT_NE(o.out.find("TEA.BOO is missing"), std::string::npos) << o.out;
    EXPECT_EQ(run_in(dir, "taviq-search", "SAMPLE.BKI boiling --path far", kOutputOnly).out,
              "TEA.BOO (TQ-TEA-04) sentence 49: Green teas want water well below the boil; black "
              "teas want it [boiling].\n"
              "TEA.BOO (TQ-TEA-04) sentence 53: Never brew green tea with [boiling] water!\n");
    // Two folders parted by a semicolon, the first of which does not exist: the search has to go
    // on to the second.
    testsupport::set_env("KVTPATH", "nowhere;far");
    const Output along = run_in(dir, "taviq-search", "SAMPLE.BKI boiling --max 1", kOutputOnly);
    // Unset right after the run and before the checks, so that the runs below do not find the tea
    // book through it.
    testsupport::unset_env("KVTPATH");
    EXPECT_EQ(along.rc, 0);
    EXPECT_EQ(lines_of(along.out).size(), 1u);
    // With neither bookshelf nor path the moved books are not found, which shows that the
    // successes above came from the options and the variable.
    const Output nowhere = run_in(dir, "taviq-search", "SAMPLE.BKI water");
    EXPECT_EQ(nowhere.rc, 3);
    EXPECT_NE(nowhere.out.find("BREAD.BOO is missing"), std::string::npos) << nowhere.out;
    EXPECT_NE(run_in(dir, "taviq-search", "SAMPLE.BKI water --path nowhere")
                  .out.find("TEA.BOO is not found along the search path nowhere"),
              std::string::npos);
    // A bookshelf named but not readable ends the run with this one message; the search does not
    // go on without it.
    EXPECT_EQ(run_in(dir, "taviq-search", "SAMPLE.BKI water --shelf none.BKS").out,
              "taviq-search: cannot read the bookshelf none.BKS\n");
}

TEST(SearchProgram, DamagedIndexLongWordsAndWrongArguments) {
    // Three kinds of bad input and their exit codes: 1 for an index that cannot be read or is
    // damaged, 1 for words too long to be in an index, and 2 for a wrong command line.
    const Shelf& s = sample_with_edge_book();
    const std::string dir = s.dir.path();
    const std::string good = testsupport::read_file(s.index);
    const Index ix = indexread::read_index(bytes(good));

    // Damage the tables read first (header), and a location list that only
    // a look-up meets.
    testsupport::TempDir bad;
    // One whole block of 4096 bytes is cut from the end, so the block count in the header no
    // longer fits the file.
    testsupport::write_file(bad.file("CUT.BKI"), good.substr(0, good.size() - 4096));
    std::string list = good;
    const indexread::Word* water = nullptr;
    for (const indexread::Word& w : ix.words)
        if (w.text == e("water")) water = &w;
    ASSERT_NE(water, nullptr);
    // The record's place in the file follows from its block, counted from 1, and its offset there:
    // block 3 with offset 100 would be byte 2 * 4096 + 100 = 8292.
    const auto rec =
        std::find_if(ix.xrefs.begin(), ix.xrefs.end(),
                     [&](const indexread::XrefRecord& r) { return r.word == water->number; });
    // The record must exist before its block and offset are used to change the file.
    ASSERT_NE(rec, ix.xrefs.end());
    // The record's book mask names a book that is not indexed.
    list[(size_t{rec->block} - 1) * 4096 + rec->offset] = '\x01';
    testsupport::write_file(bad.file("LIST.BKI"), list);
    testsupport::write_file(bad.file("EMPTY.BKI"), "");
    // The second field is a part of the one line expected. NONE.BKI is not written by the test, so
    // it stands for a file that does not exist.
    const struct {
        std::string args;
        std::string out;
    } damaged[] = {
        {bad.file("CUT.BKI") + " water", "is damaged: header: bkiblks is"},
        {bad.file("LIST.BKI") + " water", "is damaged: cross-references: the record of word"},
        {bad.file("LIST.BKI") + " --count salt water", "which is not indexed"},
        {bad.file("EMPTY.BKI") + " water", "is damaged: file: 0 bytes"},
        {bad.file("NONE.BKI") + " water", "taviq-search: cannot read"},
    };
    for (const auto& d : damaged) {
        const Output o = run_in(dir, "taviq-search", d.args);
        EXPECT_EQ(o.rc, 1) << d.args;
        // One line only: the first damage met ends the run, with no hits and no further messages.
        EXPECT_EQ(lines_of(o.out).size(), 1u) << o.out;
        EXPECT_NE(o.out.find(d.out), std::string::npos) << d.args << "\n" << o.out;
    }

    // Words longer than any index word: a note, no hit, no crash.
    const std::string long_word(64, 'x');
    for (const std::string& args : {long_word, "water " + long_word + "*", "--catalog " + long_word,
                                    "--lemma " + std::string(300, 'y')}) {
        const Output o = run_in(dir, "taviq-search", "SAMPLE.BKI " + args);
        EXPECT_EQ(o.rc, 1) << args;
        EXPECT_NE(o.out.find("is longer than 63 characters"),
                  std::string::npos)
            << o.out;
    }
    // At exactly 63 characters the word is looked up as usual, so the message is the ordinary one
    // for a word that is not in the index.
    EXPECT_EQ(run_in(dir, "taviq-search", "SAMPLE.BKI " + std::string(63, 'x')).out,
              "taviq-search: the index holds no word \"" + std::string(63, 'x') +
                  "\"\ntaviq-search: no sentence holds every word of the query\n");

    const Output help = run_in(dir, "taviq-search", "--help");
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(help.out.rfind("usage: taviq-search", 0), 0u);
    // Among these are an option without its value, values out of range or not a number, options
    // that exclude each other, and queries that are unfinished or hold only an excluded word. Each
    // ends with exit code 2 and a single line, not the whole usage text.
    for (const char* args : {"", "SAMPLE.BKI", "--bogus SAMPLE.BKI water", "SAMPLE.BKI water --max",
                             "SAMPLE.BKI water --max 0", "SAMPLE.BKI water --max x",
                             "SAMPLE.BKI --catalog --lemma water",
                             "SAMPLE.BKI --catalog --count water", "SAMPLE.BKI water --shelf",
                             "SAMPLE.BKI water --sort size", "SAMPLE.BKI --count --books water",
                             "SAMPLE.BKI \"(water\"", "SAMPLE.BKI -water", "SAMPLE.BKI water OR"}) {
        const Output o = run_in(dir, "taviq-search", args);
        EXPECT_EQ(o.rc, 2) << args;
        EXPECT_EQ(lines_of(o.out).size(), 1u) << args << "\n" << o.out;
    }
}

}  // namespace
