// KVTBKEXT — reading the next books ahead (layout of a ReadBook in
// book_pipeline.h).
#include "index/book_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/control_block.h"
#include "core/byte_order.h"
#include "core/stderr_report.h"
#include "index/book_text_reader.h"
#include "index/sentence_walk.h"
#include "platform/file_faults.h"

namespace {

constexpr int32_t kReaderPoolKilobytes = 128;  // as the build's own book pool
constexpr size_t kGrowStep = 64 * 1024;         // bytes between two looks at the budget
constexpr uint8_t kNoDelimiter = 0xFF;
constexpr size_t kSentenceHead = 2 + 2 + 2 + 4 + 4;

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.insert(v.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 2);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    v.insert(v.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 4);
}

// The walks of the open book into `out`; false when `grow` gives up.
bool record_walks(ReadBook& out, const std::function<bool(size_t)>& grow) {
    TextReaderState reader;
    SC0S* cb = SC0;
    size_t seen = 0;
    auto look = [&]() {
        const size_t now = out.bytes();
        if (now < seen + kGrowStep) return true;
        seen = now;
        return grow(now);
    };

    // The word the walk starts on (the reserved first word), then every
    // word it delivers.
    auto keep_word = [&] {
        put32(out.vocabulary, cb->s_nnum);
        put32(out.vocabulary, cb->s_wnum);
        const uint8_t len = std::min<uint8_t>(cb->s_word[0], 63);
        out.vocabulary.push_back(len);
        out.vocabulary.insert(out.vocabulary.end(), cb->s_word + 1, cb->s_word + 1 + len);
    };
    initNWord(reader);
    keep_word();
    while (NextWord(reader) == 0) {
        keep_word();
        if (!look()) return false;
    }

    initNLemm(reader);
    uint16_t pair[2];
    while (NextLemm(reader, pair) == 0) {
        out.lemmas.push_back(pair[0]);
        out.lemmas.push_back(pair[1]);
    }

    out.code1 = SCcode1;
    out.uhf.assign(SCPuhf, SCPuhf + 2 * size_t{SCcode1});

    initNSent(reader);
    BKSENT e;
    for (;;) {
        const BKSENT before = e;
        if (NextSent(reader, e) != 0) break;
        const int type = reader.sentences.NxS_type;
        const int wcount = cb->wcount;
        out.sentences.push_back(static_cast<uint8_t>(type));
        out.sentences.push_back(static_cast<uint8_t>(wcount));
        put16(out.sentences, static_cast<uint16_t>(e.bttl - before.bttl));
        put16(out.sentences, static_cast<uint16_t>(e.si - before.si));
        put32(out.sentences, e.st - before.st);
        put32(out.sentences, e.txt - before.txt);
        for (int wi = 1; wi < wcount; ++wi) {
            const WINNT_WORD& w = cb->words[wi];
            out.sentences.push_back(w.wnum[0]);
            out.sentences.push_back(w.wnum[1]);
            out.sentences.push_back(is_delimiter(type, w) ? static_cast<uint8_t>(sent_delim(wi)) : kNoDelimiter);
        }
        if (!look()) return false;
    }
    return true;
}

}  // namespace

bool read_book_ahead(void* pool, const std::string& file_name, const std::string& date_time, int32_t code_page,
                     ReadBook& out, const std::function<bool(size_t)>& grow) {
    const char* filepair[2] = {file_name.c_str(), date_time.c_str()};
    SC0S* token = nullptr;
    SC_bopen(pool, filepair, code_page, &token);
    const bool whole = record_walks(out, grow);
    SC_close();
    return whole;
}

// ---- Replaying the walks ----

RecordedWalks::RecordedWalks(const ReadBook& book) : book_(book) {}

void RecordedWalks::initNWord() {
    vocab_ = 0;
    NextWord();  // the word the walk starts on
}

int RecordedWalks::NextWord() {
    const std::vector<uint8_t>& v = book_.vocabulary;
    if (vocab_ >= v.size()) return 1;  // the last word stays, as in the book
    std::memcpy(&nnum_, v.data() + vocab_, 4);
    std::memcpy(&wnum_, v.data() + vocab_ + 4, 4);
    word_ = v.data() + vocab_ + 8;
    vocab_ += 8 + 1 + size_t{word_[0]};
    return 0;
}

int RecordedWalks::NextLemm(uint16_t pair[2]) {
    if (lemma_ + 1 >= book_.lemmas.size()) {
        pair[0] = pair[1] = 0xFFFF;
        return 1;
    }
    pair[0] = book_.lemmas[lemma_];
    pair[1] = book_.lemmas[lemma_ + 1];
    lemma_ += 2;
    return 0;
}

void RecordedWalks::initNSent() {
    sent_ = 0;
    lastnum_ = 0;
}

int RecordedWalks::NextSent(BKSENT& e) {
    const std::vector<uint8_t>& s = book_.sentences;
    if (sent_ >= s.size()) return 1;
    const uint8_t* p = s.data() + sent_;
    type_ = p[0];
    wcount_ = p[1];
    uint16_t d16;
    uint32_t d32;
    std::memcpy(&d16, p + 2, 2);
    e.bttl = static_cast<uint16_t>(e.bttl + d16);
    std::memcpy(&d16, p + 4, 2);
    e.si = static_cast<uint16_t>(e.si + d16);
    std::memcpy(&d32, p + 6, 4);
    e.st += d32;
    std::memcpy(&d32, p + 10, 4);
    e.txt += d32;
    switch (type_) {
        case kSentenceTitle: lastnum_ = e.bttl; break;
        case kSentenceSI: lastnum_ = e.si; break;
        case kSentenceST: lastnum_ = e.st; break;
        default: lastnum_ = e.txt; break;
    }
    const uint8_t* w = p + kSentenceHead;
    for (int wi = 1; wi < wcount_; ++wi, w += 3) {
        words_[wi].wnum[0] = w[0];
        words_[wi].wnum[1] = w[1];
        words_[wi].spcln = w[2] == kNoDelimiter ? int16_t{-1} : int16_t{0};
        steps_[wi] = w[2];
    }
    sent_ += kSentenceHead + 3 * size_t(wcount_ > 0 ? wcount_ - 1 : 0);
    return 0;
}

uint32_t RecordedWalks::number_after(BKSENT& e, int wi) {
    if (is_delimiter(type_, words_[wi])) {
        e.txt += steps_[wi];
        lastnum_ = e.txt;
    }
    return lastnum_;
}

// ---- The reader threads ----

BookPipeline::BookPipeline(std::vector<Book> books, int readers, int32_t code_page, size_t budget)
    : books_(std::move(books)),
      code_page_(code_page),
      budget_(budget),
      ahead_(static_cast<size_t>(4 * readers)),
      slots_(books_.size()) {
    try {
        for (int t = 0; t < readers; ++t) readers_.emplace_back([this] { run_reader(); });
    } catch (...) {
        stop();  // threads that could not start: the build reads alone
    }
}

BookPipeline::~BookPipeline() {
    stop();
}

void BookPipeline::stop() {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : readers_) {
        if (t.joinable()) t.join();
    }
    readers_.clear();
    const std::lock_guard<std::mutex> hold(lock_);
    for (Slot& s : slots_) {
        s.book.reset();
        s.done = true;
    }
    in_flight_ = 0;
}

void BookPipeline::set_budget(size_t budget) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        budget_ = budget;
    }
    changed_.notify_all();
}

std::unique_ptr<ReadBook> BookPipeline::take(size_t k) {
    std::unique_lock<std::mutex> hold(lock_);
    if (k >= slots_.size()) return nullptr;
    head_ = k;
    changed_.notify_all();
    changed_.wait(hold, [&] { return slots_[k].done || stopping_; });
    Slot& s = slots_[k];
    in_flight_ -= s.counted;
    s.counted = 0;
    s.done = true;
    std::unique_ptr<ReadBook> book = std::move(s.book);
    changed_.notify_all();
    return book;
}

// Counts the book's growth in flight and waits while the books read ahead
// fill the budget; the book next in line never waits, but gives up when it
// alone outgrows the budget.  False: give up.
bool BookPipeline::read_one(size_t k, void* pool, ReadBook& book) {
    size_t counted = 0;
    auto grow = [&](size_t now) {
        std::unique_lock<std::mutex> hold(lock_);
        in_flight_ += now - counted;
        counted = now;
        slots_[k].counted = counted;
        changed_.wait(hold, [&] { return stopping_ || k <= head_ || in_flight_ <= budget_; });
        return !stopping_ && !(k <= head_ && counted > budget_);
    };
    bool whole = false;
    try {
        whole = read_book_ahead(pool, books_[k].file_name, books_[k].date_time, code_page_, book, grow);
        if (whole) whole = grow(book.bytes());
    } catch (...) {
        whole = false;  // a fault: the build reads the book itself and says what it finds
    }
    return whole;
}

void BookPipeline::run_reader() {
    const QuietThread quiet;
    void* pool = nullptr;
    try {
        SC_sopen(kReaderPoolKilobytes, &pool);
    } catch (...) {
        pool = nullptr;
    }
    for (;;) {
        size_t k = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || next_ >= slots_.size() || next_ < head_ + ahead_; });
            if (stopping_ || next_ >= slots_.size()) break;
            k = next_++;
        }
        auto book = std::make_unique<ReadBook>();
        bool whole = pool != nullptr && read_one(k, pool, *book);
        if (!whole && pool != nullptr) {
            // After a fault the context starts afresh for the next book.
            try {
                SC_sclose(pool);
            } catch (...) {
            }
            pool = nullptr;
            try {
                SC_sopen(kReaderPoolKilobytes, &pool);
            } catch (...) {
                pool = nullptr;
            }
        }
        {
            const std::lock_guard<std::mutex> hold(lock_);
            Slot& s = slots_[k];
            if (whole && !stopping_ && k >= head_) {
                s.book = std::move(book);
            } else {
                in_flight_ -= s.counted;
                s.counted = 0;
            }
            s.done = true;
        }
        changed_.notify_all();
    }
    if (pool != nullptr) {
        try {
            SC_sclose(pool);
        } catch (...) {
        }
    }
}

int build_threads() {
    if (platform::faults::active()) return 1;
    if (const char* v = std::getenv("KVTTHREADS")) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n >= 1 && n <= 64) return static_cast<int>(n);
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores == 0 ? 1u : cores, 1u, 4u));
}
