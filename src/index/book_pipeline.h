// KVTBKEXT — reading and extracting the next books ahead on spare cores.
//
// While the build merges book i into the word chain on its own thread,
// reader threads take books i + 1, i + 2, ...: each opens its book in a
// book access library context and a work storage pool of its own (both
// keep their state per thread) and does there what book word extraction
// does up to the merge: the book word table, the cross table, the
// occurrence chains, the book table entry and, from the chains, every
// word's encoded location list (they need only the book's own chains).  It
// hands the results over as a ReadBook.  The build then merges the book
// from them (merge_read_ahead): the same table, pairs and lists as it
// would make itself, in bookshelf order, so the index is byte for byte the
// one a single thread writes.
//
// Everything that writes to the index or the work files, prints or ends
// the run stays on the build's own thread, in bookshelf order: the book's
// catalog record, the merge and the lists' place in the work storage parts,
// the progress and trace lines and the timing log.  A reader thread says
// nothing (QuietThread) and writes no file (its work storage has no spill
// files); a book it cannot read or extract for any reason (a fault, too
// little room) is handed over as not read, and the build reads it itself
// the way a single thread does, so that a damaged book 7 ends the run
// with book 7's message and lines even when book 8 was read already.
//
// ReadBook (host byte order):
//   vocabulary  per base word: nnum u32, wnum u32, the word (length byte,
//               then its characters), in walk order, after the word the
//               walk starts on (the reserved first word); the merge walks
//               it again
//   bwt         the book word table after the occurrence pass, 4 bytes for
//               each table index below num2
//   bxt         the cross table's pairs (lv, lm) in order, the closing
//               (0, 0) last
//   list_at     per table index: 1 + the offset of the word's list in
//               `lists`, 0 for none; a list is its occurrence node's
//               partition (u8), its length (u32) and its encoded bytes
//
// Memory: the books read ahead count against work storage.  The build
// lends half of its pool (SX_lend, work_storage.h): half of the loan is the
// room the readers' pools share (a reader that took more than its part for
// a large book gives it back after that book), the other half bounds the
// ReadBooks in flight; the book next in line may exceed that alone.  A book
// too large for the room the others leave is read by the build itself, and
// so is the next book when the build would wait for the readers while none
// has begun it (with two threads the reader, which decodes and extracts,
// is the slower of the two).  When work storage would run
// out, it takes the loan back: the readers stop, the books read ahead are
// dropped and the rest of the shelf is read on the build's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/book_words.h"
#include "index/word_records.h"
#include "storage/work_storage.h"

// One book read and extracted ahead.
struct ReadBook {
    uint16_t base2 = 0;
    std::vector<uint8_t> vocabulary;
    std::vector<uint8_t> bwt;
    std::vector<uint16_t> bxt;
    BKSENT bksent;
    std::vector<uint32_t> list_at;
    std::vector<uint8_t> lists;

    size_t bytes() const {
        return vocabulary.capacity() + bwt.capacity() + 2 * bxt.capacity() + 4 * list_at.capacity() +
               lists.capacity() + sizeof *this;
    }
};

// The vocabulary walk of a ReadBook, delivered as the open book delivers
// it (the merge walks nothing else).
class RecordedWalks : public BookWalks {
  public:
    explicit RecordedWalks(const ReadBook& book) : book_(book) {}
    void initNWord() override;
    int NextWord() override;
    const uint8_t* word() const override { return word_; }
    uint32_t nnum() const override { return nnum_; }
    uint32_t wnum() const override { return wnum_; }
    void initNLemm() override {}
    int NextLemm(uint16_t pair[2]) override;
    void initNSent() override {}
    int NextSent(BKSENT&) override { return 1; }
    int wcount() const override { return 1; }
    const WINNT_WORD* words() const override { return nullptr; }
    int type() const override { return 0; }
    uint32_t lastnum() const override { return 0; }
    uint32_t number_after(BKSENT&, int) override { return 0; }
    uint16_t code1() const override { return 0; }
    const uint8_t* uhf() const override { return nullptr; }

  private:
    const ReadBook& book_;
    size_t vocab_ = 0;
    const uint8_t* word_ = nullptr;
    uint32_t nnum_ = 0;
    uint32_t wnum_ = 0;
};

// The walks of `book`, its vocabulary kept in `out` as the walk goes by
// (for RecordedWalks to walk it again).
std::unique_ptr<BookWalks> keeping_walks(BookWalks& book, ReadBook& out);

// What a reader does with the book open in its thread's book access
// library, in its thread's work storage and build state `st` (bki_cur_book
// 1, a book table of two entries): the book's tables, occurrence chains
// and encoded lists into `out`.  `grow` is called now and then with the
// bytes of `out` and gives up (false) when they are too many.  Leaves the
// ST store to be emptied.
bool extract_ahead(BuildState& st, ReadBook& out, const std::function<bool(size_t)>& grow);

// The reader threads of one build.  Books are numbered 0 .. n - 1 in
// bookshelf order; the build takes them in that order.
class BookPipeline {
  public:
    struct Book {
        std::string file_name;
        std::string date_time;
    };
    struct Settings {
        int readers = 1;              // reader threads
        int32_t code_page = 850;      // the bookshelf's code page
        int32_t pool_kilobytes = 0;   // each reader's work storage (as KVTVBUFF=)
        int32_t shared_kilobytes = 0; // the readers' work storage together, 0: no bound but each one's
        size_t budget = 0;            // bytes of ReadBooks in flight
        // The build reads a book itself when the readers are behind (take).
        bool build_reads_when_behind = false;
    };
    BookPipeline(std::vector<Book> books, const Settings& settings);
    ~BookPipeline();
    BookPipeline(const BookPipeline&) = delete;
    BookPipeline& operator=(const BookPipeline&) = delete;

    // Book k, once read; none when the build is to read it itself.  With
    // build_reads_when_behind, a take that waits for book k while no reader
    // has begun book k + 1 leaves that one to the build.
    std::unique_ptr<ReadBook> take(size_t k);
    // Stops the readers and drops every book read ahead: from now on take()
    // gives none.
    void stop();

  private:
    struct Slot {
        bool done = false;
        std::unique_ptr<ReadBook> book;
        size_t counted = 0;  // bytes counted in flight
    };
    void run_reader();
    bool read_one(size_t k, struct ReaderContext& context, ReadBook& book);

    std::vector<Book> books_;
    Settings settings_;
    // The buffers the readers' pools may still take between them (with
    // shared_kilobytes), and those a reader keeps from one book to the next.
    SharedRoom room_{0};
    uint32_t kept_buffers_ = 0;
    size_t budget_;
    size_t ahead_;  // books claimed at most ahead of the one taken last

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    size_t next_ = 0;  // next book to claim
    size_t head_ = 0;  // the book the build waits for or merges
    size_t in_flight_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> readers_;
};

// Threads of a build: KVTTHREADS when it is a number from 1 to 64, else the
// machine's cores up to 4; 1 while a test's file fault plan runs (its
// operations are counted in one thread's order).
int build_threads();
