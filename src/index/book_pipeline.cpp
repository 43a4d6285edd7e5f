// KVTBKEXT — reading the next books ahead (layout of a ReadBook in
// book_pipeline.h).
#include "index/book_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/control_block.h"
#include "core/byte_order.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "core/thread_state.h"
#include "index/build_state.h"
#include "index/location_lists.h"
#include "platform/file_faults.h"
#include "storage/work_storage.h"

namespace {

constexpr int32_t kReaderBookPoolKilobytes = 128;  // as the build's own book pool
constexpr size_t kGrowStep = 64 * 1024;             // bytes between two looks at the budget

void put32(std::vector<uint8_t>& v, uint32_t x) {
    const size_t at = v.size();
    v.resize(at + 4);
    std::memcpy(v.data() + at, &x, 4);
}

// The open book's walks, the vocabulary kept as it goes by.
class KeepingWalks : public BookWalks {
  public:
    KeepingWalks(BookWalks& book, ReadBook& out) : book_(book), out_(out) {}
    void initNWord() override {
        book_.initNWord();
        keep();
    }
    int NextWord() override {
        const int rc = book_.NextWord();
        if (rc == 0) keep();
        return rc;
    }
    const uint8_t* word() const override { return book_.word(); }
    uint32_t nnum() const override { return book_.nnum(); }
    uint32_t wnum() const override { return book_.wnum(); }
    void initNLemm() override { book_.initNLemm(); }
    int NextLemm(uint16_t pair[2]) override { return book_.NextLemm(pair); }
    void initNSent() override { book_.initNSent(); }
    int NextSent(BKSENT& e) override { return book_.NextSent(e); }
    int wcount() const override { return book_.wcount(); }
    const WINNT_WORD* words() const override { return book_.words(); }
    int type() const override { return book_.type(); }
    uint32_t lastnum() const override { return book_.lastnum(); }
    uint32_t number_after(BKSENT& e, int wi) override { return book_.number_after(e, wi); }
    uint16_t code1() const override { return book_.code1(); }
    const uint8_t* uhf() const override { return book_.uhf(); }

  private:
    void keep() {
        std::vector<uint8_t>& v = out_.vocabulary;
        const uint32_t nums[2] = {book_.nnum(), book_.wnum()};
        const uint8_t* w = book_.word();
        const uint8_t len = std::min<uint8_t>(w[0], 63);
        const size_t at = v.size();
        v.resize(at + 9 + len);
        std::memcpy(v.data() + at, nums, 8);
        v[at + 8] = len;
        std::memcpy(v.data() + at + 9, w + 1, len);
    }
    BookWalks& book_;
    ReadBook& out_;
};

}  // namespace

std::unique_ptr<BookWalks> keeping_walks(BookWalks& book, ReadBook& out) {
    return std::make_unique<KeepingWalks>(book, out);
}

// A reader thread's own book access library pool, work storage pool and
// build state, made afresh after a book that failed.
struct ReaderContext {
    void* pool = nullptr;
    std::unique_ptr<BuildState> st;

    bool open(const BookPipeline::Settings& settings, SharedRoom* room) {
        try {
            SC_sopen(kReaderBookPoolKilobytes, &pool);
            SX_sopen(bki_part, settings.pool_kilobytes, nullptr, nullptr, room);
            st = std::make_unique<BuildState>();
            st->bks_code_page = settings.code_page;
            st->bki_cur_book = 1;
            st->pBKSENT.assign(2, BKSENT{});
            return true;
        } catch (...) {
            close();
            return false;
        }
    }
    void close() {
        try {
            if (pool) SC_sclose(pool);
        } catch (...) {
        }
        pool = nullptr;
        SX_abandon();  // frees the pool; it has no files to remove
        st.reset();
    }
};

bool extract_ahead(BuildState& st, ReadBook& out, const std::function<bool(size_t)>& grow) {
    const auto base2 = static_cast<uint16_t>(SCcode1 == 0 ? 0 : SCcode1 * 256 - 1);
    const uint32_t num2 = uint32_t{SCxGETI(SC1 + sc1s::hfwrds)} + 1;
    out.base2 = base2;
    st.pBKSENT[1] = BKSENT{};
    st.mloc = LocationListState{};
    {
        const std::unique_ptr<BookWalks> walks = reader_walks(st);
        const std::unique_ptr<BookWalks> keeping = keeping_walks(*walks, out);
        extract_occurrences(st, *keeping, base2, num2);
    }
    out.bwt.assign(st.pBWT.begin(), st.pBWT.begin() + 4 * static_cast<ptrdiff_t>(num2));
    resetBXT(st);
    while (const uint8_t* slot = getNextBXT(st)) {
        const uint16_t lv = ld16(slot);
        const uint16_t lm = ld16(slot + 2);
        out.bxt.push_back(lv);
        out.bxt.push_back(lm);
        if (lv == 0 && lm == 0) break;
    }
    out.bksent = st.pBKSENT[1];

    // Every word the merge hands to the location lists: an indexed word
    // with an occurrence node.
    out.list_at.assign(num2, 0);
    std::vector<uint8_t> list;
    size_t seen = 0;
    for (uint32_t i = 1; i < num2; ++i) {
        const uint8_t* e = bwt::at(st.pBWT.data(), static_cast<uint16_t>(i));
        const uint8_t s = bwt::status(e);
        if ((s != kBwtWord && s != kBwtLemma && s != kBwtLemmaVariant) || bwt::buffer(e) == 0) continue;
        const uint8_t* node = work_area(bwt::buffer(e)) + blab::size * bwt::node_index(e);
        list.clear();
        encode_locations(st, node, list);
        out.list_at[i] = static_cast<uint32_t>(out.lists.size() + 1);
        out.lists.push_back(node[blab::part]);
        put32(out.lists, static_cast<uint32_t>(list.size()));
        out.lists.insert(out.lists.end(), list.begin(), list.end());
        if (out.bytes() >= seen + kGrowStep) {
            seen = out.bytes();
            if (!grow(seen)) return false;
        }
    }
    exjmlocx(st);
    return true;
}

// ---- Replaying the vocabulary ----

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
    pair[0] = pair[1] = 0xFFFF;
    return 1;
}

// ---- The reader threads ----

BookPipeline::BookPipeline(std::vector<Book> books, const Settings& settings)
    : books_(std::move(books)),
      settings_(settings),
      budget_(settings.budget),
      ahead_(static_cast<size_t>(4 * settings.readers)),
      slots_(books_.size()) {
    if (settings.shared_kilobytes > 0) {
        const auto shared = static_cast<uint32_t>(settings.shared_kilobytes / 4);
        room_.store(shared);
        kept_buffers_ = shared / static_cast<uint32_t>(4 * std::max(1, settings.readers));
    }
    try {
        for (int t = 0; t < settings.readers; ++t) readers_.emplace_back([this] { run_reader(); });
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

std::unique_ptr<ReadBook> BookPipeline::take(size_t k) {
    std::unique_lock<std::mutex> hold(lock_);
    if (k >= slots_.size()) return nullptr;
    head_ = k;
    // When the build would wait for a book while the next one is not begun
    // either, the readers are behind: the build reads that next one itself,
    // and the readers go on with the one after it.
    if (settings_.build_reads_when_behind && !stopping_ && !slots_[k].done && next_ == k + 1 &&
        next_ < slots_.size()) {
        slots_[next_].done = true;
        ++next_;
    }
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
bool BookPipeline::read_one(size_t k, ReaderContext& context, ReadBook& book) {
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
        const char* filepair[2] = {books_[k].file_name.c_str(), books_[k].date_time.c_str()};
        SC_bopen(context.pool, filepair, settings_.code_page, &context.st->words.btoken);
        whole = extract_ahead(*context.st, book, grow);
        SC_close();
        ST_close();
        if (whole) whole = grow(book.bytes());
    } catch (...) {
        whole = false;  // a fault: the build reads the book itself and says what it finds
    }
    return whole;
}

void BookPipeline::run_reader() {
    const QuietThread quiet;
    ReaderContext context;
    SharedRoom* room = settings_.shared_kilobytes > 0 ? &room_ : nullptr;
    bool ready = context.open(settings_, room);
    for (;;) {
        size_t k = 0;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || next_ >= slots_.size() || next_ < head_ + ahead_; });
            if (stopping_ || next_ >= slots_.size()) break;
            k = next_++;
        }
        std::unique_ptr<ReadBook> book;
        bool whole = false;
        if (ready) {
            try {
                book = std::make_unique<ReadBook>();
                whole = read_one(k, context, *book);
            } catch (...) {
                whole = false;
            }
            // After a fault the context starts afresh for the next book; so
            // it does after a book that took more than a reader's share of
            // the shared room, which the others' books may need.
            if (!whole || (room && MS.nextfree - 1 > kept_buffers_)) {
                context.close();
                ready = context.open(settings_, room);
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
    context.close();
    kvt::release_thread_state();  // the book access library's and work storage's state of this thread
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
