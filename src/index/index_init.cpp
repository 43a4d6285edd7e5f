// KVTBIGEN — beginning an index build.
//
// Reads the bookshelf header in one forward pass, each record after the
// one before:
//
//   BKSTITLE=<title>      lines of up to 255 characters
//   BKSINDEX=<name>       31
//   BKSLEXIS=<name>       31
//   BKIBOOKS=<count>      15
//   BKINEWDATE=<date>     255, optional: its first 8 characters date the index
//
// Writes the first records of the catalog source work file, code page 500
// text, each line ended by the bytes 0D 0A:
//
//   BKINDEX=<index base name>
//   BKITITLE=<BKSTITLE= value>
//   BKIDATETIME=<date: 8><blank><time: 8>    as the index header holds them
//   BKILEXIS=<lexis name>
//
// and block 1 of the index file, the provisional header block (layout in
// indexfile/index_file.h): header record zero but bkiblks = 1, the rest the
// fill pattern BA BE FA CE.
#include "index/index_init.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "booklib/bookshelf_object.h"
#include "booklib/code_pages.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "index/build_state.h"
#include "index/index_characters.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"
#include "platform/paths.h"
#include "platform/work_files.h"
#include "storage/work_storage.h"

namespace {

constexpr uint8_t kHostBlank = ' ';

// Reads whole lines of `file` until one begins with `key`; its value is
// the rest of the line as a line buffer of `width` characters would hold
// it, without the line end.  False at the end of the file.
bool find_record(std::FILE* file, const char* key, size_t width, std::string& value) {
    const size_t klen = std::strlen(key);
    std::string line;
    for (;;) {
        line.clear();
        int c;
        while ((c = platform::file_getc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        // A failed read is no end of the file: a record cut there or missed
        // would give the index a wrong title or a wrong date.
        if (c == EOF && platform::file_error(file)) {
            report_stream_failure(file, errno);
            SC_error(err::IndexNoBookshelf, "bki_init");
        }
        if (line.empty() && c == EOF) return false;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, klen, key) == 0) {
            value = line.substr(klen, width > klen ? width - klen : 0);
            return true;
        }
        if (c == EOF) return false;
    }
}

// Writes one catalog record: `bytes` already in code page 500, then the
// line end.
void write_record(std::FILE* file, const std::vector<uint8_t>& bytes) {
    if (platform::file_write(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        platform::file_write("\r\n", 1, 2, file) != 2) {
        report_stream_failure(file, errno);
        io_error(errno, -227, "bki_init");
    }
}

// `text` (host characters) converted through xin.
std::vector<uint8_t> converted(const BuildState& st, const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    out.resize(xincpy(st.xin, out.data(), text.c_str()));
    return out;
}

// The bookshelf checks: the header records in order, and BKINEWDATE=.
void read_shelf_header(BuildState& st, const std::string& shelf, std::string& title) {
    const std::string name = platform::find_existing_case(shelf);
    UniqueFile file(platform::open_regular_file(name, "rb"));
    if (!file) {
        report_open_failure(name, errno);
        SC_error(err::IndexNoBookshelf, "bki_init");
    }
    std::string value;
    if (!find_record(file.get(), "BKSTITLE=", 255, title)) SC_error(err::IndexNoTitle, "bki_init");
    if (!find_record(file.get(), "BKSINDEX=", 31, value))
        SC_error(err::IndexNoIndexName, "bki_init");
    if (!find_record(file.get(), "BKSLEXIS=", 31, value)) SC_error(err::IndexNoLexis, "bki_init");
    if (!find_record(file.get(), "BKIBOOKS=", 15, value))
        SC_error(err::IndexNoBookCount, "bki_init");
    st.bki_nwdt = find_record(file.get(), "BKINEWDATE=", 255, value);
    if (st.bki_nwdt) {
        // A shorter value is taken as it stands, filled out with blanks.
        value.resize(8, ' ');
        std::memcpy(st.bki_date, value.data(), 8);
        st.bki_date[8] = '\0';
    }
}

}  // namespace

void bksdate(const BuildState& st, uint8_t ldate[8], uint8_t ltime[8], std::string& date_time,
             const std::tm* now) {
    std::tm t{};
    if (now) {
        t = *now;
    } else {
        const std::time_t clock = std::time(nullptr);
        if (const std::tm* local = std::localtime(&clock)) t = *local;
    }
    int year = t.tm_year;
    if (year > 99) year -= 100;
    year %= 100;  // two digits in every century
    char date[48], time[48], both[96];
    if (bki_test) {
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", 0, 0, 0);
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", 0, 0, 0);
    } else {
        if (st.bki_nwdt) {
            std::memcpy(date, st.bki_date, 8);
            date[8] = '\0';
        } else {
            std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday, year);
        }
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    }
    for (int i = 0; i < 8; ++i) {
        ldate[i] = c850_500[static_cast<uint8_t>(date[i])];
        ltime[i] = c850_500[static_cast<uint8_t>(time[i])];
    }
    std::snprintf(both, sizeof both, "%02d/%02d/%02d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday, year,
                  t.tm_hour, t.tm_min, t.tm_sec);
    date_time = both;
}

void bki_init(BuildState& st, int32_t nfiles, BookList& books, const std::string& wq,
              const std::string& outbki, std::string& date_time, const std::string& bki_name,
              const std::string& lexis_name) {
    st.nfiles = nfiles;
    st.files = &books;
    st.catbook_filename = platform::native_path(wq) + "EXJTMP00.CAT";
    st.bki.work_qual = wq;

    std::string title;
    read_shelf_header(st, books.empty() ? std::string() : books[0].file_name, title);

    if (!st.bki.create(outbki)) {
        report_file_failure(outbki, errno);
        SC_error(err::IndexCreate, "EXJINDEX -- output BKINDEX open failure");
    }

    SC0S* shelf = nullptr;
    if (SC_xopen(st.Bsession, nfiles, books, st.bks_code_page, &shelf) != 0 || !shelf)
        SC_error(err::IndexShelfObject, "bki_init");
    st.BKStoken = shelf;
    st.bks_slct = shelf->bks_slct;
    st.bki_books = st.bks_slct;
    if (st.bki_books == 0) SC_error(err::IndexNoSelectedBooks, "bki_init");

    // The object is active: its input table converts host text to code page 500.
    std::memcpy(st.xin, SCmapin, sizeof st.xin);

    bksdate(st, st.bki.cdate, st.bki.ctime, date_time);
    {
        UniqueFile cat(platform::create_work_file(st.bki.work_files, st.catbook_filename, "wb"));
        if (!cat) {
            report_file_failure(st.catbook_filename, errno);
            SC_error(err::IndexCatalogCreate, "bki_init");
        }
        write_record(cat.get(), converted(st, "BKINDEX=" + bki_name));
        write_record(cat.get(), converted(st, "BKITITLE=" + title));
        // The date and time are code page 500 already: they join the
        // converted key as they are, with the converted blank between them.
        std::vector<uint8_t> dt = converted(st, "BKIDATETIME=");
        dt.insert(dt.end(), st.bki.cdate, st.bki.cdate + 8);
        dt.push_back(st.xin[kHostBlank]);
        dt.insert(dt.end(), st.bki.ctime, st.bki.ctime + 8);
        write_record(cat.get(), dt);
        write_record(cat.get(), converted(st, "BKILEXIS=" + lexis_name));
        std::FILE* f = cat.release();
        if (platform::file_close(f) != 0) {
            report_file_failure(st.catbook_filename, errno);
            io_error(errno, -227, "bki_init");
        }
    }

    try {
        st.pBKSENT.assign(static_cast<size_t>(st.bki_books) + 1, BKSENT{});
    } catch (const std::bad_alloc&) {
        SC_error(err::IndexBookTableMemory, "bki_init");
    }

    st.mwca = MWCA{};
    st.mwca.cur_blk = SX_getbuf(kClassRun);
    stp(st.mwca.frst + mwce::nxt, MWCEP{kMwcHead, 0});
    st.mxta = MXTA{};
    st.MPT = {};
    for (int32_t p = 0; p < bki_part; ++p) {
        SM_setpart(static_cast<int16_t>(p));
        MPTE& e = st.MPT[static_cast<size_t>(p)];
        e.current_blk = SM_addblock(&e.part_addr);
        e.current_offset = 0;
    }

    st.bki.init_header();
    // Every section is appended behind block 1: a block 1 that did not
    // reach the file would shift them all, so its failure ends the run.
    if (const int e = st.bki.write_header()) {
        report_file_failure(st.bki.name, e);
        io_error(e, -228, "bki_init");
    }
}
