// Fuzz target for bookshelf files.
//
// The input is the text of a bookshelf (.BKS):
//
//   BKSTITLE=... BKSINDEX=... BKSDEFQUAL=... BKIQUAL=... BKIBOOKS=...
//   SH<document number>
//   BKNAME=<book>  BKDATETIME=<date time>  BKFLAG=<I|X|...>  BKQUAL=<dir>
//   ...
//
// Each input goes through what a build does with a bookshelf: the bookshelf
// reader (booklist), the bookshelf object over the list it returned (every
// topic located, its selection and addendum entry read), and the bookshelf
// update of a copy.  A bad bookshelf must end the run through the error exit
// (kvt::RunEnd); anything else (a crash, a sanitizer report, a leak, another
// exception) is a finding.
//
// The target works in a private folder under $TMPDIR that is its current
// directory, so the relative names a bookshelf holds stay inside it; the
// folder goes when the process ends.  Next to the bookshelf it
// keeps an earlier index IDX.BKI (so that "BKSINDEX=IDX" finds one) and a
// folder books/ holding bees.boo (so that qualifiers and letter case resolve).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "booklib/book_file.h"
#include "booklib/bookshelf_object.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "bookshelf/bookshelf_list.h"
#include "bookshelf/bookshelf_update.h"
#include "core/messages.h"
#include "core/run_end.h"
#include "core/switches.h"
#include "fuzz_support.h"

namespace fs = std::filesystem;

namespace {

std::string g_dir;  // the private working folder

void write(const std::string& name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

// Empties the working folder and lays out the fixed files again.
void lay_out(const uint8_t* data, size_t size) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(g_dir, ec))
        fs::remove_all(e.path(), ec);
    fs::create_directory("books", ec);
    write("books/bees.boo", nullptr, 0);
    write("IDX.BKI", nullptr, 0);
    write("SHELF.BKS", data, size);
    write("COPY.BKS", data, size);
}

void reset_state() {
    SCreset();
    reset_switches();
    msg_use_library("KVT.DLL");
    msg_reset();
}

// Stops the process as a finding when the code under test gave a wrong
// answer without ending the run.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "wrong result: %s\n", what);
        std::abort();
    }
}

std::string read_back(const char* name) {
    std::string out;
    if (std::FILE* f = std::fopen(name, "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
        std::fclose(f);
    }
    return out;
}

// The bookshelf object over the list: every topic located, its selection
// read and its addendum entry fetched into buffers of several sizes.  A pool
// of a few buffers lets a long addendum table run out of them.  Every book of
// the list must have its topic and an addendum entry naming the list's file,
// and only books the list found a file for may be selected.
void walk_object(int32_t nfiles, const BookList& list, int32_t indexed, bool small_pool) {
    void* pool = nullptr;
    SC_sopen(small_pool ? 60 : 1024, &pool);
    SC0S* token = nullptr;
    SC_xopen(pool, nfiles, list, 850, &token);
    const int32_t topics = token->bkstpmax;
    check(topics == nfiles - 2, "one topic per book group of the list");
    check(token->bks_slct <= indexed, "no more books selected than the list indexes");
    check(SC_selected(0) == 1, "topic 0 selected");
    check(SC_loctopic(topics + 1) == 1, "no topic after the last book");
    for (int32_t t = -1; t <= topics + 1; ++t) {
        const int32_t selected = SC_selected(t);
        if (t >= 1 && t <= topics && selected) {
            check(!list[1 + t].file_name.empty(), "a selected book has a file");
        }
        if (SC_loctopic(t) != 0) {
            check(t < 0 || t > topics, "every book's topic can be located");
            continue;
        }
        char doc[256], name[256], file[4096], tiny[1];
        const int32_t rc = SCgetadid(doc, name, file, sizeof doc, sizeof name, sizeof file);
        if (t >= 1 && t <= topics) {
            check(rc == 0, "every book has an addendum entry");
            check(std::strcmp(file, list[1 + t].file_name.c_str()) == 0,
                  "the addendum entry names the list's file");
        }
        SCgetadid(doc, name, file);
        SCgetadid(tiny, tiny, tiny, sizeof tiny, sizeof tiny, sizeof tiny);
    }
    SC_close();
    SC_sclose(pool);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = fuzzsupport::make_private_dir("bookshelf_fuzzer");
    // The message library stays findable: it is looked for next to the
    // program before the current directory.
    if (chdir(g_dir.c_str()) != 0) std::abort();
    unsetenv("KVTPATH");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    lay_out(data, size);

    // Reader and object, with the books found relative to the folder and,
    // separately, along a search path (where a missing book ends the run).
    for (const char* qual : {"", ".;books"}) {
        reset_state();
        try {
            int32_t nfiles = 0, indexed = 0;
            std::string bks = "shelf", wq = "work", outbki;
            const BookList list = booklist(nfiles, indexed, bks, qual, wq, outbki);
            if (nfiles >= 2) walk_object(nfiles, list, indexed, size % 2 == 1);
        } catch (const kvt::RunEnd&) {
        }
    }

    // The object's padding strip over the whole text, in place and not.
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string stripped(text.size() + 1, '\0');
    const char pads[] = {' ', '\n', 'B'};
    for (const char what : {'L', 't', 'B', 'x'}) {
        strip(text.c_str(), stripped.data(), what, pads[size % 3]);
    }
    strip(text.c_str(), text.data(), 'b', ' ');

    // The update either rewrites the copy and removes its backup, or leaves
    // the copy as it was.
    reset_state();
    try {
        kvtUpdateBookshelf("COPY.BKS", "NEWIDX", 3, 1, "LEX", "12/15/26 07:30:00");
        std::error_code ec;
        check(!fs::exists("COPY.BK0", ec), "the backup is removed when asked");
        check(fs::exists("COPY.BKS", ec), "the bookshelf keeps its name");
    } catch (const kvt::RunEnd&) {
        check(read_back("COPY.BKS") == std::string(reinterpret_cast<const char*>(data), size),
              "a failed update leaves the bookshelf as it was");
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(".", ec)) {
            check(e.path().filename().string().rfind("KVT", 0) != 0,
                  "a failed update leaves no new file behind");
        }
    }
    reset_state();
    return 0;
}
