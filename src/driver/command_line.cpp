// KVTBIMAI — command line and run sequence of Taviq32.
//
// The first argument names the bookshelf; every argument (the first
// included) is then tested against the keywords in a fixed order, case
// insensitively.  An argument in second position that is no keyword names the
// index.  After the start-up messages the run reads the bookshelf, builds the
// index and rewrites the bookshelf; every failure on the way ends the run
// through SC_error.
#include "driver/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/book_list.h"
#include "driver/bookshelf_list.h"
#include "driver/bookshelf_update.h"
#include "driver/error_exit.h"
#include "driver/messages.h"
#include "driver/run_end.h"
#include "driver/switches.h"
#include "index/index_build.h"
#include "platform/paths.h"

namespace {

constexpr int32_t kBookshelfCodePage = 850;

bool equals_nocase(const char* arg, const char* word) { return strcmpI(arg, word) == 0; }

// True when `text` begins with `prefix`, in any letter case.
bool starts_nocase(const char* text, const char* prefix) {
    return strcmpNI(text, prefix, std::strlen(prefix)) == 0;
}

// The value after `keyword` when `arg` begins with it (any letter case).
const char* value_after(const char* arg, const char* keyword) {
    return starts_nocase(arg, keyword) ? arg + std::strlen(keyword) : nullptr;
}

// Decimal value of a text as the classic atoi reads it: leading blanks and a
// sign, then digits; anything else reads as 0.  Clamped to 32 bits.
int32_t decimal_value(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void print_usage() {
    std::printf("\n");
    for (unsigned id = 101; id <= 122; ++id) {
        if (msg_fetch(id, DataArea) == 0) break;
        std::printf("%s\n", DataArea);
    }
}

// Position of the last directory separator, or npos.
std::string::size_type last_sep(const std::string& name) { return platform::last_separator(name); }

}  // namespace

RunOptions parse_command_line(int argc, char** argv) {
    RunOptions opt;
    if (const char* env = std::getenv("KVTVBUFF")) {
        const int32_t v = decimal_value(env);
        if (v >= 50) opt.nvbuff = v;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* v;
        if (equals_nocase(arg, "DEBUG")) {
            bki_debug = 1;
        } else if (equals_nocase(arg, "TESTBKI")) {
            bki_test = 1;
        } else if (equals_nocase(arg, "MSGS")) {
            bki_msgs = 1;
        } else if (equals_nocase(arg, "TIME")) {
            bki_time = 1;
        } else if ((v = value_after(arg, "PART="))) {
            const int32_t parts = decimal_value(v);
            bki_part = (parts < 1 || parts > 8) ? 8 : parts;
        } else if ((v = value_after(arg, "KVTVBUFF="))) {
            opt.nvbuff = decimal_value(v);
        } else if ((v = value_after(arg, "KVTPATH="))) {
            if (starts_nocase(v, "QUIRDEN")) {
                const char* global = std::getenv("QUIRDEN");
                opt.path = global ? global : "";
                msg_print_plain(9);
                msg_end_if_failed();
            } else {
                opt.path = v;
            }
        } else if ((v = value_after(arg, "FM="))) {
            opt.path = v;
        } else if ((v = value_after(arg, "KVTWORK="))) {
            opt.wq = v;
        } else if ((v = value_after(arg, "KVTLEXIS="))) {
            opt.pszLexisName = v;
        } else if ((v = value_after(arg, "KVTBKSBACKUP="))) {
            if (starts_nocase(v, "NO")) opt.sRemoveBackupBKS = 1;
        } else if (i == 2) {
            opt.outbki = arg;
        }
    }

    // Bookshelf name: ".BKS" unless the last component already has a period.
    opt.filename = argv[1];
    const auto sep = last_sep(opt.filename);
    const auto dot = opt.filename.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) opt.filename += ".BKS";

    // Index name: without its extension.
    if (!opt.outbki.empty()) {
        const auto isep = last_sep(opt.outbki);
        const auto idot = opt.outbki.rfind('.');
        if (idot != std::string::npos && (isep == std::string::npos || idot > isep)) {
            opt.outbki.erase(idot);
        }
    }

    if (opt.nvbuff > kLegalBuffLimit) opt.nvbuff = kLegalBuffLimit;
    return opt;
}

namespace {

int run(int argc, char** argv) {
    if (argc < 2 || equals_nocase(argv[1], "?")) {
        print_usage();
        return 1;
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

    int32_t nfiles = 0;
    int32_t iIndexedBooks = 0;
    const bool index_named = !opt.outbki.empty();
    BookList books = booklist(nfiles, iIndexedBooks, opt.filename, opt.path, opt.wq, opt.outbki);

    if (opt.outbki.empty()) SC_error(-364, "no output BINDEX");
    // A first argument that turned out to be an index file leaves a list
    // with that name alone: an index is built over a bookshelf, never over
    // another index.
    if (nfiles == 1 && index_named) SC_error(-363, books[0].file_name.c_str());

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

    std::string acDateBuffer;
    exjindex(nfiles, books, kBookshelfCodePage, opt.outbki, opt.wq, opt.nvbuff, acDateBuffer,
             pszBKIname, opt.pszLexisName);
    kvtUpdateBookshelf(books[0].file_name, pszBKIname, iIndexedBooks, opt.sRemoveBackupBKS,
                       opt.pszLexisName, acDateBuffer);
    return 0;
}

}  // namespace

int taviq_main(int argc, char** argv) {
    reset_switches();
    msg_reset();
    int rc;
    try {
        rc = run(argc, argv);
    } catch (const kvt::RunEnd& end) {
        rc = end.rc;
    }
    std::fflush(stdout);
    return rc;
}
