// KVTBIGEN — the index build driver: pools, index file and shared state,
// the book loop, the sections in order (each phase's start in the timing
// log, build_timing.h), the final header and the installing of the
// finished index.
//
// The finished header block is written at file offset 0 with relver
// "1.2 " (F1 4B F2 40); the file then takes the index name (or is handed
// to the caller, who installs it once the bookshelf update is ready).
#include "index/build_driver.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "booklib/book_file.h"
#include "booklib/bookshelf_object.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "catalog/catalog_book.h"
#include "core/error_exit.h"
#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "index/book_pipeline.h"
#include "index/book_words.h"
#include "index/build_state.h"
#include "index/build_timing.h"
#include "index/cross_references.h"
#include "index/index_characters.h"
#include "index/index_init.h"
#include "index/lemma_table.h"
#include "index/section_work_files.h"
#include "index/vocabulary_blocks.h"
#include "index/word_chain.h"
#include "indexfile/index_file.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/work_files.h"
#include "storage/work_storage.h"

namespace {

constexpr int32_t kBookPoolKilobytes = 128;
constexpr size_t kBookWordTableBytes = 262144;  // 65536 entries of 4 bytes
constexpr int kBookListFirstBook = 2;

// Progress messages come through the message library handle kept from
// the start-up messages; a text that cannot be fetched ends the run with
// return code 2 after the print.
void fetch_progress(unsigned id) {
    if (msgInstance) {
        msg_fetch_kept(id, DataArea);
    } else {
        msg_fetch(id, DataArea);
    }
}

void progress(unsigned id) {
    fetch_progress(id);
    std::printf("%s\n", DataArea);
    msg_end_if_failed();
}

void progress_name(unsigned id, const std::string& name) {
    fetch_progress(id);
    std::string line = DataArea;
    if (loadstr_rc > 0) line.push_back(' ');
    line += name;
    std::printf("%s\n", line.c_str());
    msg_end_if_failed();
}

// The book buffer pool: 128 KB for reading the books, and on top of that
// room for every held buffer that the bookshelf object's addendum table of
// these books can need (which, kept for the whole build, would otherwise
// leave too few buffers for reading a book on a shelf of many books).
int32_t book_pool_kilobytes(int32_t nfiles, const BookList& books) {
    const uint32_t want = SCpoolbufs(kBookPoolKilobytes) + SCbksbufs(nfiles, books);
    int32_t nk = kBookPoolKilobytes;
    while (SCpoolbufs(nk) < want && nk / 4 + 2 <= 0xFFFF) nk += 4;
    return nk;
}

// The selected books in bookshelf order, each under the name it is read
// by, for the reader threads.
std::vector<BookPipeline::Book> books_to_read(const BuildState& st, int32_t entries, const BookList& books) {
    std::vector<BookPipeline::Book> list;
    int32_t file = kBookListFirstBook;
    for (int32_t b = 1; b <= st.bki_books; ++b, ++file) {
        while (file < entries && SC_selected(file - 1) == 0) ++file;
        if (file >= entries) break;
        const BookListEntry& entry = books[static_cast<size_t>(file)];
        std::optional<std::string> full = platform::search_standard_order(entry.file_name);
        list.push_back(BookPipeline::Book{full ? *full : entry.file_name, entry.date_time});
    }
    return list;
}

// With more than one thread, the books are read ahead on the others; the
// memory they take is borrowed from work storage (work_storage.h), which
// stops them when it needs it back.  Half of the loan is the readers'
// pools, the other half holds the books in flight.
std::shared_ptr<BookPipeline> start_reading_ahead(const BuildState& st, int32_t entries, const BookList& books) {
    const int threads = build_threads();
    if (threads <= 1 || st.bki_books <= 1) return nullptr;
    // The loan's take-back stops the readers while they are there.
    auto reading = std::make_shared<std::weak_ptr<BookPipeline>>();
    const uint16_t lent = SX_lend(static_cast<uint16_t>(MS.maxbuf / 2), [reading] {
        if (const std::shared_ptr<BookPipeline> p = reading->lock()) p->stop();
    });
    // A reader's pool holds a block of every store and room for a book of
    // some size (a book too large for it is read by the build itself): as
    // many readers as half the loan gives 1 MiB each, at most threads - 1.
    // The readers' pools share that half: a large book may take what the
    // readers of smaller ones leave.
    const size_t least_kilobytes = std::max<size_t>(1024, 4 * (2 * static_cast<size_t>(bki_part) + 64));
    const size_t pools_kilobytes = size_t{lent} * 4 / 2;
    const size_t readers = std::min(static_cast<size_t>(threads - 1), pools_kilobytes / least_kilobytes);
    if (readers == 0) {
        SX_repay();
        return nullptr;
    }
    BookPipeline::Settings settings;
    settings.readers = static_cast<int>(readers);
    settings.code_page = st.bks_code_page;
    settings.pool_kilobytes = static_cast<int32_t>(pools_kilobytes);
    settings.shared_kilobytes = static_cast<int32_t>(pools_kilobytes);
    settings.budget = size_t{lent} * kWorkBufferSize / 2;
    settings.build_reads_when_behind = true;
    auto pipeline = std::make_shared<BookPipeline>(books_to_read(st, entries, books), settings);
    *reading = pipeline;
    return pipeline;
}

}  // namespace

BuildPhases index_phases() {
    return BuildPhases{exjbook, exjvcb, exjlemm, exjxref, exjcat};
}

void exjindex(int32_t nfiles, BookList& books, int32_t code_page, const std::string& outbki,
              const std::string& wq, int32_t nvbuff, std::string& date_time,
              const std::string& bki_name, const std::string& lexis_name,
              FinishedIndex* finished) {
    exjindex(index_phases(), nfiles, books, code_page, outbki, wq, nvbuff, date_time, bki_name,
             lexis_name, finished);
}

namespace {

// The build itself.  Its state goes with this call, however it ends: on the
// failure path the file being written is removed (unless DEBUG), and the
// timing log and every work file the phases hold are closed.
void build(const BuildPhases& phases, int32_t nfiles, BookList& books, int32_t code_page,
           const std::string& outbki, const std::string& wq, int32_t nvbuff,
           std::string& date_time, const std::string& bki_name, const std::string& lexis_name,
           FinishedIndex* finished, platform::WorkFileRecord& work_files) {
    auto owned = std::make_unique<BuildState>();
    BuildState& st = *owned;
    st.bki.work_files = &work_files;
    open_timing_log(st.bki_timelog);
    st.bks_code_page = code_page;
    st.bki_vsize = nvbuff;
    progress(2);

    SX_sopen(bki_part, st.bki_vsize, wq.c_str(), &work_files);
    SC_sopen(book_pool_kilobytes(nfiles, books), &st.Bsession);
    bki_init(st, nfiles, books, wq, outbki, date_time, bki_name, lexis_name);
    try {
        st.pBWT.assign(kBookWordTableBytes, 0);
    } catch (const std::bad_alloc&) {
        SC_error(err::IndexWordTableMemory, "exjindex");
    }

    // Entry `file` of the book list is topic file - 1 of the bookshelf.
    const int32_t entries = std::min<int32_t>(nfiles, static_cast<int32_t>(books.size()));
    std::shared_ptr<BookPipeline> pipeline = start_reading_ahead(st, entries, books);
    int32_t file = kBookListFirstBook;
    for (st.bki_cur_book = 1; st.bki_cur_book <= st.bki_books; ++st.bki_cur_book) {
        while (file < entries && SC_selected(file - 1) == 0) ++file;
        if (file >= entries) SC_error(err::IndexBookList, "exjindex");
        SC_loctopic(file - 1);
        SC_checkpt(0);
        BookListEntry& entry = books[static_cast<size_t>(file)];
        progress_name(4, entry.file_name);
        // A book found along the standard search order is read under its
        // full path; one that is not keeps its name and fails to open.
        if (std::optional<std::string> full = platform::search_standard_order(entry.file_name))
            entry.file_name = *full;
        const std::unique_ptr<ReadBook> ahead =
            pipeline ? pipeline->take(static_cast<size_t>(st.bki_cur_book - 1)) : nullptr;
        st.words.ahead = ahead.get();
        phases.book(st, entry);
        st.words.ahead = nullptr;
        SC_setactive(st.BKStoken);
        ++file;
    }
    pipeline.reset();
    SX_repay();
    st.pBWT.clear();
    st.pBWT.shrink_to_fit();
    release_chain_lookups(st);

    progress_name(5, outbki);
    exjstat(st.bki_timelog, "EXJVCB  ", "", "", 0);
    phases.vocabulary(st);
    exjstat(st.bki_timelog, "EXJLEMM ", "", "", 0);
    phases.lemmas(st);
    exjstat(st.bki_timelog, "EXJXREF ", "", "", 0);
    phases.cross_references(st);
    exjstat(st.bki_timelog, "EXJINDEX", "", "", 0);
    SC_sclose(st.Bsession);
    st.Bsession = nullptr;
    st.BKStoken = nullptr;
    SX_sclose();
    exjstat(st.bki_timelog, "EXJCAT  ", "", "", 0);
    phases.catalog(st.catbook_filename, st.bki);

    // Final header, then the finished file takes the index name, or goes
    // to the caller who installs it.
    const size_t n = xincpy(st.xin, st.bki.header + sx1s::relver, "1.2");
    st.bki.header[sx1s::relver + n] = st.xin[static_cast<uint8_t>(' ')];
    if (const int e = st.bki.write_header()) {
        report_file_failure(st.bki.name, e);
        io_error(e, -223, "EXJLEMM");
    }
    if (const int e = finished ? st.bki.finish(*finished) : st.bki.install()) {
        report_file_failure(st.bki.name, e);
        io_error(e, -223, "EXJLEMM");
    }

    sections::remove_work_file(st.bki, st.catbook_filename);
    progress(6);
    st.bki_timelog.file.reset();
    st.pBKSENT.clear();
}

// After a failed build: work storage's spill files are closed (every other
// work file was closed as its phase went), then the work files the build
// made are removed, unless DEBUG keeps everything for a look.  A file of the
// same kind that the build did not make is never touched.
void remove_failed_build(platform::WorkFileRecord& work_files) {
    SX_abandon();
    if (bki_debug) return;
    for (const auto& failure : work_files.remove_all())
        report_removal_failure(failure.name, failure.error);
}

}  // namespace

void exjindex(const BuildPhases& phases, int32_t nfiles, BookList& books, int32_t code_page,
              const std::string& outbki, const std::string& wq, int32_t nvbuff,
              std::string& date_time, const std::string& bki_name, const std::string& lexis_name,
              FinishedIndex* finished) {
    platform::WorkFileRecord work_files;
    try {
        build(phases, nfiles, books, code_page, outbki, wq, nvbuff, date_time, bki_name,
              lexis_name, finished, work_files);
    } catch (...) {
        remove_failed_build(work_files);
        throw;
    }
}
