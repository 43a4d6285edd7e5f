// A check between the project's two readers, for the build
// fuzzers and the test of the books they found: every word that the book
// access library reads from the text lines of a book must be in the index
// (as the index reader decodes it) with that book.
//
// The words are read as a build reads them: the lines of topic 1 onward
// whose first word classes them as text, "SI", "ST" or "SR" lines, each
// decoded into its words (the first, the line's prefix, left out), each word
// code turned into its text (a book without topic 1, whose profile lines
// after its titles the build reads on through, has none checked here).
// A case variant stands for its word form in the index, so each word is
// checked as the text of its form, spelled as the book's vocabulary spells
// it.  That is the form in small letters in every book the compiler
// writes; a damaged record can spell a form with a capital ("quaWo"), which
// the book's reader reads and the index holds as it is (letters of either
// case make an index word), so the check looks for it as it is rather than
// in small letters.  Only forms of small and capital letters a-z and digits
// are checked: they are index words in every book code page, whatever the
// book's lemma pairs do with them.  A word is in the index with the book
// when the book has a location list of the word, or of a lemma that an
// index lemma pair relates the word to (a variant's sentences go to its
// lemmas).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "indexread/index_reader.h"
#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace indexedwords {

// The word as it is when it is made of EBCDIC letters a-z (either case)
// and digits only, else "".
inline std::string checked_form(const uint8_t* text) {
    std::string out;
    for (unsigned i = 1; i <= text[0]; ++i) {
        const uint8_t c = text[i];
        const uint8_t small = (c >= 0xC1 && c <= 0xE9) ? static_cast<uint8_t>(c - 0x40) : c;
        const bool letter =
            (small >= 0x81 && small <= 0x89) || (small >= 0x91 && small <= 0x99) || (small >= 0xA2 && small <= 0xA9);
        if (!letter && !(c >= 0xF0 && c <= 0xF9)) return "";
        out += static_cast<char>(c);
    }
    return out;
}

// The text of the word form that the word code `code` of a line belongs to
// (the form itself, or the form before a case variant); ends the run where
// the book's reader does on a code it cannot turn into text.
inline const uint8_t* form_text(const uint8_t* code) {
    SCnum_to_char(code);
    const uint32_t number = code[0] >= SCcode1 ? SCxGETI(code) : SCxGETI(SCPuhf + 2 * code[0]);
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, number);
    SCscan(SC_KEY_NUMBER, key, SCvcbtype);
    SCfirstword();
    SCwdstr(number);
    const uint32_t form = SC0->s_nnum;
    SCnumkey(key, form);
    SCscan(SC_KEY_NUMBER, key, SCvcbtype);
    SCfirstword();
    return SCwdstr(form);
}

// The checked words of the text lines of the book `path` (its bookshelf
// date and time `datetime`), read through the book access library; ends the
// run as the library does on a book it rejects.
inline void read_text_words(const std::string& path, const std::string& datetime,
                            std::set<std::string>& words) {
    void* pool = nullptr;
    SC_sopen(128, &pool);
    const char* pair[2] = {path.c_str(), datetime.c_str()};
    SC0S* book = nullptr;
    SC_bopen(pool, pair, 850, &book);
    if (SCloctopic(1) == 0 && SC0->p.curchunk != 0) {
        for (;;) {
            const int32_t type = SCnexttext(0);
            if (type == 0) {
                if (SClocchunk(SC0->p.curchunk + 1u) != 0) break;
                continue;
            }
            const int32_t n = SCline_nums(SC0->words, 254, 1);
            if (type != SC_LINE_TEXT && type != SC_LINE_SI && type != SC_LINE_ST && type != SC_LINE_SR)
                continue;
            for (int32_t i = 1; i < n; ++i) {
                const std::string w = checked_form(form_text(SC0->words[i].wnum));
                if (!w.empty()) words.insert(w);
            }
        }
    }
    SC_close();
    SC_sclose(pool);
}

// What breaks the check for book number `book` of the index `ix`, whose
// file is `path` with the bookshelf date and time `datetime`; "" when
// nothing does.
inline std::string missing_words(const std::string& path, const std::string& datetime,
                                 const indexread::Index& ix, uint32_t book) {
    std::set<std::string> words;
    const testsupport::RunResult r = testsupport::run_captured([&] { read_text_words(path, datetime, words); });
    wholerun::reset_state();
    if (r.rc != 0) {
        return "the book access library ends on the indexed book: " + wholerun::last_line(r.out) + " (code " +
               std::to_string(r.code) + ", " + r.text + ")";
    }
    std::map<std::string, uint32_t> number;
    for (const indexread::Word& w : ix.words) number[w.text] = w.number;
    std::set<uint32_t> with_book;
    for (const indexread::XrefRecord& x : ix.xrefs)
        for (const indexread::BookLocations& b : x.books)
            if (b.book == book) with_book.insert(x.word);
    std::multimap<uint32_t, uint32_t> lemmas;
    for (const indexread::LemmaPair& p : ix.lemmas) lemmas.insert({p.variant, p.lemma});
    for (const std::string& w : words) {
        const std::string shown = "\"" + bookc::decode_text(w, 500) + "\"";
        const auto it = number.find(w);
        if (it == number.end()) return "the book's word " + shown + " is not in the index";
        bool found = with_book.count(it->second) != 0;
        const auto [from, to] = lemmas.equal_range(it->second);
        for (auto l = from; l != to && !found; ++l) found = with_book.count(l->second) != 0;
        if (!found)
            return "the book's word " + shown + " is in the index without book " + std::to_string(book);
    }
    return "";
}

}  // namespace indexedwords
