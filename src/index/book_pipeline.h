// KVTBKEXT — reading the next books ahead on spare cores.
//
// While the build merges book i into the word chain on its own thread,
// reader threads read books i + 1, i + 2, ...: each opens its book in a book
// access library context of its own (the library keeps its state per
// thread), decodes the vocabulary, the lemma table and every sentence, and
// keeps what the walks deliver as a ReadBook.  The build then extracts and
// merges the book from the ReadBook (RecordedWalks) exactly as it would
// from the open book: the same words, pairs and sentences in the same
// order, so the index is byte for byte the one a single thread writes.
//
// Everything that writes, prints or ends the run stays on the build's own
// thread, in bookshelf order: the book's catalog record, its extraction,
// the merge, the progress and trace lines and the timing log.  A reader
// thread says nothing (QuietThread); a book it cannot read for any reason
// is handed over as not read, and the build reads it itself, the way a
// single thread does, so that a damaged book 7 ends the run with book 7's
// message and lines even when book 8 was read already.
//
// ReadBook, a book's walks as kept in memory (host byte order):
//   vocabulary  per base word: nnum u32, wnum u32, the word (length byte,
//               then its characters), in walk order, after the word the
//               walk starts on (the reserved first word)
//   lemmas      (variant, lemma) u16 pairs in walk order
//   sentences   per sentence: type u8, word count u8, the steps of the four
//               counters (bttl u16, si u16, st u32, txt u32), then per word
//               3 bytes: the first two bytes of its code and its delimiter
//               step (0xFF: no delimiter, else sent_delim's 0, 1 or 2)
//   code1 and the big-endian word numbers of the one-byte codes
//
// Memory: the books read ahead count against work storage.  The pipeline
// borrows a quarter of the pool (SX_lend, work_storage.h) and keeps the
// ReadBooks in flight within half of what it borrowed; the book next in
// line may take the other half alone.  A book larger than that is read by
// the build itself.  When work storage would run out, it takes the loan
// back: the readers stop, the books read ahead are dropped and the rest of
// the shelf is read by the build's thread.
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

// One book's walks, read ahead.
struct ReadBook {
    std::vector<uint8_t> vocabulary;
    std::vector<uint16_t> lemmas;
    std::vector<uint8_t> sentences;
    uint16_t code1 = 0;
    std::vector<uint8_t> uhf;  // 2 * code1 bytes

    size_t bytes() const {
        return vocabulary.capacity() + 2 * lemmas.capacity() + sentences.capacity() + uhf.capacity() +
               sizeof *this;
    }
};

// Reads the book `file_name` (its bookshelf date and time `date_time`) in
// this thread's book access library context, pool `pool`.  `grow` is called
// as the ReadBook grows (its bytes so far) and returns false to give up.
// False when the book could not be read whole (a fault, or given up): the
// reader says nothing, the build reads the book itself.
bool read_book_ahead(void* pool, const std::string& file_name, const std::string& date_time, int32_t code_page,
                     ReadBook& out, const std::function<bool(size_t)>& grow);

// The walks of a ReadBook, delivered as the open book would deliver them.
class RecordedWalks : public BookWalks {
  public:
    explicit RecordedWalks(const ReadBook& book);
    void initNWord() override;
    int NextWord() override;
    const uint8_t* word() const override { return word_; }
    uint32_t nnum() const override { return nnum_; }
    uint32_t wnum() const override { return wnum_; }
    void initNLemm() override { lemma_ = 0; }
    int NextLemm(uint16_t pair[2]) override;
    void initNSent() override;
    int NextSent(BKSENT& e) override;
    int wcount() const override { return wcount_; }
    const WINNT_WORD* words() const override { return words_; }
    int type() const override { return type_; }
    uint32_t lastnum() const override { return lastnum_; }
    uint32_t number_after(BKSENT& e, int wi) override;
    uint16_t code1() const override { return book_.code1; }
    const uint8_t* uhf() const override { return book_.uhf.data(); }

  private:
    const ReadBook& book_;
    size_t vocab_ = 0;
    const uint8_t* word_ = nullptr;
    uint32_t nnum_ = 0;
    uint32_t wnum_ = 0;
    size_t lemma_ = 0;
    size_t sent_ = 0;
    int type_ = 0;
    int wcount_ = 1;
    uint32_t lastnum_ = 0;
    uint8_t steps_[256] = {};
    WINNT_WORD words_[256] = {};
};

// The reader threads of one build.  Books are numbered 0 .. n - 1 in
// bookshelf order; the build takes them in that order.
class BookPipeline {
  public:
    struct Book {
        std::string file_name;
        std::string date_time;
    };
    // `readers` threads read `books` ahead, holding at most `budget` bytes
    // of ReadBooks in flight.
    BookPipeline(std::vector<Book> books, int readers, int32_t code_page, size_t budget);
    ~BookPipeline();
    BookPipeline(const BookPipeline&) = delete;
    BookPipeline& operator=(const BookPipeline&) = delete;

    // The bytes of ReadBooks the readers may hold in flight.
    void set_budget(size_t budget);
    // Book k, once read; none when the build is to read it itself.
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
    bool read_one(size_t k, void* pool, ReadBook& book);

    std::vector<Book> books_;
    int32_t code_page_;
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
