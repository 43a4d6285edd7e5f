// Books made up in memory for tests and benchmarks of book word
// extraction, the word chain and the location lists, and a build state set
// up as the index initialisation leaves it.
//
// A generated book has no one-byte codes (code1 0, base2 0): word number 0
// is the reserved first word and never delivered, base words are numbered
// from 1 in increasing byte order of their (code page 500) texts, each
// followed by the numbers of its case variants.  Its sentences advance the
// book table counters as the book text reader does.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "index/book_words.h"
#include "index/build_state.h"
#include "index/word_records.h"
#include "storage/work_storage.h"

namespace genbook {

// Code page 500 text of a plain ASCII word (letters, digits, - . ' and
// blank); other bytes pass unchanged.
inline std::string cp500(const std::string& ascii) {
    std::string out;
    for (unsigned char ch : ascii) {
        uint8_t b = ch;
        if (ch >= 'a' && ch <= 'i') b = static_cast<uint8_t>(0x81 + (ch - 'a'));
        else if (ch >= 'j' && ch <= 'r') b = static_cast<uint8_t>(0x91 + (ch - 'j'));
        else if (ch >= 's' && ch <= 'z') b = static_cast<uint8_t>(0xA2 + (ch - 's'));
        else if (ch >= 'A' && ch <= 'I') b = static_cast<uint8_t>(0xC1 + (ch - 'A'));
        else if (ch >= 'J' && ch <= 'R') b = static_cast<uint8_t>(0xD1 + (ch - 'J'));
        else if (ch >= 'S' && ch <= 'Z') b = static_cast<uint8_t>(0xE2 + (ch - 'S'));
        else if (ch >= '0' && ch <= '9') b = static_cast<uint8_t>(0xF0 + (ch - '0'));
        else if (ch == '-') b = 0x60;
        else if (ch == '.') b = 0x4B;
        else if (ch == '\'') b = 0x7D;
        else if (ch == ' ') b = 0x40;
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// The reverse of cp500 for the characters it produces.
inline std::string ascii(const std::string& text) {
    std::string out;
    for (unsigned char b : text) {
        char ch = '?';
        if (b >= 0x81 && b <= 0x89) ch = static_cast<char>('a' + (b - 0x81));
        else if (b >= 0x91 && b <= 0x99) ch = static_cast<char>('j' + (b - 0x91));
        else if (b >= 0xA2 && b <= 0xA9) ch = static_cast<char>('s' + (b - 0xA2));
        else if (b >= 0xC1 && b <= 0xC9) ch = static_cast<char>('A' + (b - 0xC1));
        else if (b >= 0xD1 && b <= 0xD9) ch = static_cast<char>('J' + (b - 0xD1));
        else if (b >= 0xE2 && b <= 0xE9) ch = static_cast<char>('S' + (b - 0xE2));
        else if (b >= 0xF0 && b <= 0xF9) ch = static_cast<char>('0' + (b - 0xF0));
        else if (b == 0x60) ch = '-';
        else if (b == 0x4B) ch = '.';
        else if (b == 0x7D) ch = '\'';
        else if (b == 0x40) ch = ' ';
        out.push_back(ch);
    }
    return out;
}

// Line kinds and the sentence category they deliver.
enum Kind { Title = 1, SI = 2, ST = 3, Text = 4, SR = 5 };

class GenBook : public BookWalks {
  public:
    // Vocabulary, given in ASCII; `variants` case variants follow the word.
    void word(const std::string& text, int variants = 0) {
        vocab_.push_back({cp500(text), variants, 0});
        numbered_ = false;
    }
    // Delivers the vocabulary in the order given instead of sorting it.
    void keep_order() { keepOrder_ = true; }

    // Word number of a base word, or of its j-th case variant.
    uint16_t num(const std::string& text, int j = 0) {
        number();
        return static_cast<uint16_t>(numbers_.at(cp500(text)) + j);
    }
    void lemma(const std::string& variant, const std::string& lemma) { lemmas_.push_back({num(variant), num(lemma)}); }
    void lemma_numbers(uint16_t variant, uint16_t lemma) { lemmas_.push_back({variant, lemma}); }

    // A line of `kind` holding word numbers; the words at the positions in
    // `specials` (1 = first word) are sentence delimiters.
    void line(Kind kind, std::vector<uint16_t> words, std::vector<int> specials = {}) {
        lines_.push_back({kind, std::move(words), std::move(specials), 1});
    }
    // `count` lines of `kind` without words.
    void empty_lines(Kind kind, uint32_t count) {
        if (count > 0) lines_.push_back({kind, {}, {}, count});
    }
    // A line of words given as ASCII texts.
    void line_of(Kind kind, const std::vector<std::string>& words) {
        std::vector<uint16_t> nums;
        for (const auto& w : words) nums.push_back(num(w));
        line(kind, nums);
    }

    // Table indexes of the book: 1 .. num2() - 1.
    uint32_t num2() {
        number();
        return total_ + 1;
    }

    // ---- BookWalks ----
    void initNWord() override {
        number();
        pos_ = -1;
        cur_ = {};
        cur_[0] = 1;
        cur_[1] = 0x01;  // the reserved first word
        nnum_ = 0;
        wnum_ = 0;
    }
    int NextWord() override {
        if (++pos_ >= static_cast<int>(order_.size())) return 1;
        const Entry& e = vocab_[order_[static_cast<size_t>(pos_)]];
        cur_[0] = static_cast<uint8_t>(e.text.size());
        std::copy(e.text.begin(), e.text.end(), cur_.begin() + 1);
        nnum_ = e.number;
        wnum_ = nnum_ + static_cast<uint32_t>(e.variants);
        return 0;
    }
    const uint8_t* word() const override { return cur_.data(); }
    uint32_t nnum() const override { return nnum_; }
    uint32_t wnum() const override { return wnum_; }

    void initNLemm() override { lemmaPos_ = 0; }
    int NextLemm(uint16_t pair[2]) override {
        if (lemmaPos_ >= lemmas_.size()) {
            pair[0] = pair[1] = 0xFFFF;
            return 1;
        }
        pair[0] = lemmas_[lemmaPos_].first;
        pair[1] = lemmas_[lemmaPos_].second;
        ++lemmaPos_;
        return 0;
    }

    void initNSent() override {
        linePos_ = 0;
        repeat_ = 0;
        lastnum_ = 0;
    }
    int NextSent(BKSENT& e) override {
        if (linePos_ >= lines_.size()) return 1;
        const Line& l = lines_[linePos_];
        if (++repeat_ >= l.repeat) {
            ++linePos_;
            repeat_ = 0;
        }
        switch (l.kind) {
            case Title:
                e.bttl = static_cast<uint16_t>(e.bttl + 3);
                type_ = 1;
                lastnum_ = e.bttl;
                break;
            case SI:
                e.si = static_cast<uint16_t>(e.si + 3);
                type_ = 2;
                lastnum_ = e.si;
                break;
            case ST:
                e.st += 3;
                type_ = 3;
                lastnum_ = e.st;
                e.txt += 2;
                break;
            case SR:
                e.txt += 2;
                [[fallthrough]];
            case Text:
                e.txt += 1;
                type_ = 4;
                lastnum_ = e.txt;
                break;
        }
        wcount_ = static_cast<int>(l.words.size()) + 1;
        for (size_t k = 0; k < l.words.size(); ++k) {
            WINNT_WORD& w = words_[k + 1];
            w = WINNT_WORD{};
            w.wnum[0] = static_cast<uint8_t>(l.words[k] >> 8);
            w.wnum[1] = static_cast<uint8_t>(l.words[k]);
            const bool special = std::find(l.specials.begin(), l.specials.end(), static_cast<int>(k) + 1) != l.specials.end();
            w.spcln = static_cast<int16_t>(special ? 0 : -1);
        }
        return 0;
    }
    int wcount() const override { return wcount_; }
    const WINNT_WORD* words() const override { return words_; }
    int type() const override { return type_; }
    uint32_t lastnum() const override { return lastnum_; }
    uint32_t number_after(BKSENT& e, int wi) override {
        e.txt += static_cast<uint32_t>(step(wi));
        lastnum_ = e.txt;
        return lastnum_;
    }
    uint16_t code1() const override { return 0; }
    const uint8_t* uhf() const override { return nullptr; }

  private:
    // The text counter's step at the special word `wi`: none at the start
    // of the line or before the word numbered 0, 1 at its end, else 2.
    int step(int wi) const {
        if (wi == 1) return 0;
        if (wi + 1 == wcount_) return 1;
        const WINNT_WORD& next = words_[wi + 1];
        return (next.wnum[0] == 0 && next.wnum[1] == 0) ? 0 : 2;
    }

    struct Entry {
        std::string text;
        int variants;
        uint32_t number = 0;
    };
    struct Line {
        Kind kind;
        std::vector<uint16_t> words;
        std::vector<int> specials;
        uint32_t repeat;
    };

    void number() {
        if (numbered_) return;
        order_.clear();
        for (size_t k = 0; k < vocab_.size(); ++k) order_.push_back(k);
        if (!keepOrder_) {
            std::sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
                return vocab_[a].text < vocab_[b].text;
            });
        }
        numbers_.clear();
        uint32_t n = 1;
        for (size_t k : order_) {
            numbers_[vocab_[k].text] = n;
            vocab_[k].number = n;
            n += 1 + static_cast<uint32_t>(vocab_[k].variants);
        }
        total_ = n;  // word numbers 0 .. n - 1
        numbered_ = true;
    }

    std::vector<Entry> vocab_;
    std::vector<size_t> order_;
    std::map<std::string, uint32_t> numbers_;
    uint32_t total_ = 1;
    bool numbered_ = false;
    bool keepOrder_ = false;
    std::vector<std::pair<uint16_t, uint16_t>> lemmas_;
    std::vector<Line> lines_;

    int pos_ = -1;
    std::array<uint8_t, 65> cur_{};
    uint32_t nnum_ = 0;
    uint32_t wnum_ = 0;
    size_t lemmaPos_ = 0;
    size_t linePos_ = 0;
    uint32_t repeat_ = 0;
    int wcount_ = 0;
    int type_ = 0;
    uint32_t lastnum_ = 0;
    WINNT_WORD words_[256] = {};
};

// Work storage opened for `parts` parts and a pool of `kvtvbuff` kilobytes,
// and the build state as the index initialisation leaves it for `books`
// books: word chain head, empty lemma relation list, each part's first SM
// block.
inline void start_build(BuildState& st, int parts, long kvtvbuff, int books, const std::string& work_dir) {
    SX_sopen(parts, kvtvbuff, work_dir.c_str());
    st.bki_books = books;
    st.pBKSENT.assign(static_cast<size_t>(books) + 1, BKSENT{});
    st.pBWT.assign(4 * kBwtEntries, 0);
    st.mwca = MWCA{};
    st.mwca.cur_blk = SX_getbuf(kClassRun);
    st16(st.mwca.frst, kMwcHead);
    st.mxta = MXTA{};
    for (int p = 0; p < parts; ++p) {
        SM_setpart(static_cast<int16_t>(p));
        MPTE& m = st.MPT[static_cast<size_t>(p)];
        m.current_blk = SM_addblock(&m.part_addr);
        m.current_offset = 0;
    }
}

// Reads book number `b` as exjbook does once the book is open.
inline void read_book(BuildState& st, int b, GenBook& book) {
    st.bki_cur_book = b;
    extract_book_words(st, book, 0, book.num2());
    ST_close();
}

}  // namespace genbook
