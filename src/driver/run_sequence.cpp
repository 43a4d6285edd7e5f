// KVTBIMAI — the run sequence of Taviq32: usage text or start-up messages,
// then bookshelf reading, index build and bookshelf update, each ending the
// run through SC_error when it fails.
#include "driver/run_sequence.h"

#include <cstdio>
#include <string>

#include "core/book_list.h"
#include "core/error_exit.h"
#include "core/messages.h"
#include "core/run_end.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "core/text_compare.h"
#include "core/version.h"
#include "bookshelf/bookshelf_list.h"
#include "bookshelf/bookshelf_update.h"
#include "driver/command_line.h"
#include "driver/run_locks.h"
#include "index/build_driver.h"
#include "indexfile/index_file.h"
#include "platform/paths.h"

namespace {

// Code page of the bookshelf and the console.
constexpr int32_t kBookshelfCodePage = 850;

bool equals_nocase(const char* arg, const char* word) { return strcmpI(arg, word) == 0; }

// Position of the last directory separator, or npos.
std::string::size_type last_sep(const std::string& name) { return platform::last_separator(name); }

void print_usage() {
    std::printf("\n");
    for (unsigned id = 101; id <= 122; ++id) {
        if (msg_fetch(id, DataArea) == 0) break;
        std::printf("%s\n", DataArea);
    }
}

// A first argument that asks for the usage text: "?", and the ways other
// programs are commonly asked for help.
bool asks_for_usage(const char* arg) {
    for (const char* word : {"?", "/?", "-h", "--help"}) {
        if (equals_nocase(arg, word)) return true;
    }
    return false;
}

int run(int argc, char** argv) {
    if (argc < 2 || asks_for_usage(argv[1])) {
        print_usage();
        return 1;
    }
    if (equals_nocase(argv[1], "--version")) {
        std::printf("Taviq32 %s\n", kvt::kVersion);
        return 0;
    }
    RunOptions opt = parse_command_line(argc, argv);

    msg_print_plain(10);
    msg_print_plain(11);
    msg_print_number(1, opt.nvbuff);
    msg_end_if_failed();

    if (bki_debug) {
        std::printf(" EXJMAIN: KVTPATH = %s\n", opt.path.c_str());
        std::printf(" EXJMAIN: Buffer size = %d.\n", opt.nvbuff);
        std::printf(" EXJMAIN: outbki = %s prior to BOOKLIST\n", opt.outbki.c_str());
    }

    // No other run may use the work files, rewrite the bookshelf or install
    // the index while this one runs: each is locked before it is first used
    // (the bookshelf before it is read), and stays locked to the run's end,
    // after everything a failed run removes is gone.
    RunLocks locks;
    locks.lock_work_directory(opt.wq);

    int32_t nfiles = 0;
    int32_t iIndexedBooks = 0;
    const bool index_named = !opt.outbki.empty();
    BookList books =
        booklist(nfiles, iIndexedBooks, opt.filename, opt.path, opt.wq, opt.outbki,
                 [&locks](const std::string& shelf) { locks.lock_bookshelf(shelf); });

    if (opt.outbki.empty()) SC_error(err::NoOutputIndex, "no output BINDEX");
    // A first argument that turned out to be an index file leaves a list
    // with that name alone: an index is built over a bookshelf, never over
    // another index.
    if (nfiles == 1 && index_named) {
        report_line(books[0].file_name + ": an index, not a bookshelf");
        SC_error(err::BookshelfOpen, books[0].file_name.c_str());
    }
    locks.lock_index(opt.outbki);

    // A backup name must be free for the update at the end: found now, so
    // that nothing is built in vain.  Without a backup none is needed.
    if (opt.sRemoveBackupBKS != 1 && !free_backup_name(books[0].file_name))
        fail_no_backup_name(books[0].file_name);

    if (bki_debug) {
        std::printf("EXJMAIN: Number of files is %d\n", nfiles);
        std::printf("EXJMAIN: Number of Indexed Books is %d\n", iIndexedBooks);
        for (int32_t i = 0; i < nfiles && i < static_cast<int32_t>(books.size()); ++i) {
            std::printf("File #%d: %s %s\n", i, books[i].file_name.c_str(),
                        books[i].date_time.c_str());
        }
        std::printf("EXJMAIN: BKI out file is: %s\n", opt.outbki.c_str());
        std::printf("EXJMAIN: Work qualifier is: %s\n", opt.wq.c_str());
    }

    // Index base name: no directory, no extension.
    std::string pszBKIname = opt.outbki;
    const auto dot = pszBKIname.rfind('.');
    if (dot != std::string::npos) pszBKIname.erase(dot);
    const auto sep = last_sep(pszBKIname);
    if (sep != std::string::npos) pszBKIname.erase(0, sep + 1);

    // The new index replaces an earlier one only together with the
    // bookshelf update: a run that fails in either leaves both as they were.
    std::string acDateBuffer;
    FinishedIndex index;
    exjindex(nfiles, books, kBookshelfCodePage, opt.outbki, opt.wq, opt.nvbuff, acDateBuffer,
             pszBKIname, opt.pszLexisName, &index);
    kvtUpdateBookshelf(books[0].file_name, pszBKIname, iIndexedBooks, opt.sRemoveBackupBKS,
                       opt.pszLexisName, acDateBuffer, [&index, &opt] {
                           const int e = index.install();
                           if (e) report_file_failure(opt.outbki, e);
                           return e;
                       });
    return 0;
}

}  // namespace

int taviq_main(int argc, char** argv) {
    reset_switches();
    msg_reset();
    report_to_stderr(true);
    int rc;
    try {
        rc = run(argc, argv);
    } catch (const kvt::RunEnd& end) {
        rc = end.rc;
    }
    std::fflush(stdout);
    return rc;
}
