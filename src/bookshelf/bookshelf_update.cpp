// KVTBIMAI — the bookshelf update.
//
// The bookshelf (format: bookshelf/bookshelf_format.h) is read in whole lines
// (BookshelfLineReading::WholeLines) and copied line by line to a new file
// in its own directory, then the two are swapped by renames:
//
//   header lines (each begins with BKI or BKS in any case, or is empty)
//     BKIBOOKS=<n>          replaced: number of books indexed by this run
//     BKIDATETIME=<d>       replaced: the run's date and time
//     BKSINDEX=<name>       replaced: base name of the new index
//     BKSLEXIS=<name>       replaced: the lexis name (empty when none given)
//     any other            copied unchanged; missing records are not added
//   book groups (from an SH line to the next one or to the end)
//     dropped whole when one of its lines begins with BKFLAG=X (any case),
//     else copied unchanged
//
// Keys are matched in any letter case and written in upper case.  Lines and
// groups of any length are copied whole, with the line ends they had (a
// replaced record keeps the line end of the record it replaces).
//
// Until the renames the bookshelf is only read; a failure before them
// leaves the bookshelf as it was, and the new file is removed again (kept
// with DEBUG, for a look at how far the update came), so that a failed
// update leaves its directory as it found it.  The previous bookshelf is
// renamed to the bookshelf name with its last character replaced by the
// first digit 0-9 that names no file (SHELF.BK0 ... SHELF.BK9); without a
// backup (KVTBKSBACKUP=NO) it goes instead to a name the system makes
// unique beside it, and is removed at the end.  Should the second rename
// fail, the previous bookshelf is renamed back so that the bookshelf keeps
// its name.  The run's new index, which the caller may hand over still under
// its own name, takes the index name last; should that fail, the backup
// takes the bookshelf name again, so that bookshelf and earlier index stay
// as they were together.  Only a regular file is read as the bookshelf: a directory, a
// pipe or a device is a bookshelf that cannot be opened.
#include "bookshelf/bookshelf_update.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bookshelf/bookshelf_format.h"
#include "core/error_exit.h"
#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "core/text_compare.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "platform/regular_file.h"
#include "platform/temp_file.h"

namespace {

constexpr const char* kReadFail = "read fail..kvtUpdateBookshelf";
constexpr const char* kWriteFail = "write error kvtUpdateBookshelf";

// Reads one whole line, its line end included.  False at the end of the file.
bool read_line(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = platform::file_getc(f)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

std::string_view line_end(const std::string& line) {
    const std::string_view v(line);
    if (v.ends_with("\r\n")) return v.substr(v.size() - 2);
    if (v.ends_with('\n')) return v.substr(v.size() - 1);
    return {};
}

bool begins_with(const std::string& line, const char* key) {
    const size_t n = std::char_traits<char>::length(key);
    return strcmpNI(line, key, n) == 0;
}

// A file of the update under its temporary name `temp`, as a person
// knows it: "SHELF.BKS (its copy KVTa1b2c3)".
std::string copy_of(const std::string& shelf, const std::string& temp) {
    return shelf + " (its copy " + temp + ")";
}

// The files of one update.  A failure closes them, as the end of the
// process would, and removes the new file unless DEBUG is on; the new file
// is only ever removed while it is not yet the bookshelf.  The same goes
// for the empty file that keeps a name free for the previous bookshelf
// when no backup is to stay.
struct Update {
    std::string shelf;      // the bookshelf being updated
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::string temp_name;  // the new file, while it exists under this name
    std::string reserved;   // the empty file holding the name `aside`, while it is one

    void close_files() {
        if (in) platform::file_close(in);
        if (out) platform::file_close(out);
        in = out = nullptr;
    }

    void discard() {
        close_files();
        const int error = errno;  // for the message of the failure that brought us here
        if (!temp_name.empty() && !bki_debug && platform::file_remove(temp_name) != 0)
            report_removal_failure(copy_of(shelf, temp_name), errno);
        if (!reserved.empty() && platform::file_remove(reserved) != 0)
            report_removal_failure(copy_of(shelf, reserved), errno);
        errno = error;
    }

    [[noreturn]] void fail(int32_t code, const char* text) {
        discard();
        SC_error(code, text);
    }

    void write(const std::string& text) {
        if (platform::file_write(text.data(), 1, text.size(), out) != text.size()) {
            report_file_failure(copy_of(shelf, temp_name), errno);
            fail(err::UpdateWrite, kWriteFail);
        }
    }

    // Where the previous bookshelf `shelf` goes while the new one takes its
    // name: its backup, or, when none is to stay, an empty file that the
    // system names uniquely in the bookshelf's folder (so that no backup
    // name has to be free) and that the previous bookshelf replaces.
    std::string aside_name(const std::string& shelf, const std::string& directory,
                           bool keep_backup) {
        if (keep_backup) {
            std::optional<std::string> backup = free_backup_name(shelf);
            if (!backup) {
                discard();
                fail_no_backup_name(shelf);
            }
            return *backup;
        }
        std::string attempted;
        std::optional<platform::TempFile> hold =
            platform::create_temp_file(directory, shelf, attempted);
        if (!hold) {
            report_file_failure(copy_of(shelf, attempted), errno);
            fail(err::UpdateTempName, attempted.c_str());
        }
        reserved = hold->name;
        if (platform::file_close(hold->file) != 0) {
            report_file_failure(copy_of(shelf, reserved), errno);
            fail(err::UpdateTempName, reserved.c_str());
        }
        return reserved;
    }
};

}  // namespace

std::optional<std::string> free_backup_name(const std::string& shelf) {
    // A name the system cannot tell about counts as taken: the rename
    // would replace a file of that name.
    for (char digit = '0'; digit <= '9'; ++digit) {
        std::string candidate = shelf;
        candidate.back() = digit;
        if (platform::name_is_free(candidate)) return candidate;
    }
    return std::nullopt;
}

void fail_no_backup_name(const std::string& shelf) {
    std::string first = shelf, last = shelf;
    first.back() = '0';
    last.back() = '9';
    report_line(shelf + ": its backup names " + first + " to " + last +
                " are all taken (remove one, or give KVTBKSBACKUP=NO)");
    SC_error(err::UpdateBackup, "backup limit exceeded");
}

void kvtUpdateBookshelf(const std::string& pszBookshelfName, const std::string& pszBKIname,
                        int32_t iIndexedBooks, int16_t sRemoveBackupBKS,
                        const std::string& pszLexisName, const std::string& acDateBuffer,
                        const std::function<int()>& install_index) {
    const std::string shelf = platform::find_existing_case(pszBookshelfName);
    const std::string::size_type sep = platform::last_separator(shelf);
    const std::string directory =
        sep == std::string::npos ? std::string() : shelf.substr(0, sep + 1);

    Update u;
    u.shelf = shelf;
    u.in = platform::open_regular_file(shelf, "rb");
    if (!u.in) {
        report_open_failure(shelf, errno);
        u.fail(err::BookshelfOpen, shelf.c_str());
    }
    std::string attempted;
    std::optional<platform::TempFile> temp =
        platform::create_temp_file(directory, shelf, attempted);
    if (!temp) {
        report_file_failure(copy_of(shelf, attempted), errno);
        u.fail(err::UpdateTempName, attempted.c_str());
    }
    u.out = temp->file;
    u.temp_name = temp->name;

    std::string line;
    if (!read_line(u.in, line)) {
        if (platform::file_error(u.in)) report_file_failure(shelf, errno);
        u.fail(err::UpdateRead, "initial read fail..kvtUpdateBookshelf");
    }

    // Header.
    const std::string books = std::to_string(iIndexedBooks);
    const struct {
        const char* key;
        const std::string& value;
    } replaced[] = {
        {bks::kIndexBooks, books},
        {bks::kIndexDateTime, acDateBuffer},
        {bks::kIndex, pszBKIname},
        {bks::kLexis, pszLexisName},
    };
    while (begins_with(line, "BKI") || begins_with(line, "BKS") || line == "\n" || line == "\r\n") {
        std::string record = line;
        for (const auto& r : replaced) {
            if (begins_with(line, r.key)) {
                const std::string_view end = line_end(line);
                record = std::string(r.key) + r.value + std::string(end.empty() ? "\n" : end);
                break;
            }
        }
        u.write(record);
        if (!read_line(u.in, line)) {
            if (platform::file_error(u.in)) report_file_failure(shelf, errno);
            u.fail(err::UpdateRead, kReadFail);
        }
    }

    // Book groups.
    bool more = true;
    while (more) {
        if (!begins_with(line, bks::kGroup)) {
            u.fail(err::UpdateNoGroup, "Did not get expected SH record..kvtUpdateBookshelf");
        }
        std::string group = line;
        bool drop = false;
        while ((more = read_line(u.in, line)) && !begins_with(line, bks::kGroup)) {
            if (begins_with(line, "BKFLAG=X")) drop = true;
            group += line;
        }
        if (!drop) u.write(group);
    }
    if (platform::file_error(u.in)) {
        report_file_failure(shelf, errno);
        u.fail(err::UpdateRead, kReadFail);
    }

    platform::file_close(u.in);
    u.in = nullptr;
    const bool synced = platform::sync_file(u.out);
    const int sync_error = errno;
    const bool closed = platform::file_close(u.out) == 0;
    u.out = nullptr;
    if (!synced || !closed) {
        report_file_failure(copy_of(shelf, u.temp_name), synced ? errno : sync_error);
        u.fail(err::UpdateWrite, kWriteFail);
    }

    // The previous bookshelf's place while the new one takes its name.
    const bool keep_backup = sRemoveBackupBKS != 1;
    const std::string aside = u.aside_name(shelf, directory, keep_backup);

    // Everything is ready: the new bookshelf takes the bookshelf's name,
    // then the new index takes its name.  A backup name is free, so a plain
    // rename takes it; the reserved name is an empty file to be replaced.
    const bool moved = keep_backup ? platform::file_rename(shelf, aside) == 0
                                   : platform::replace_file(shelf, aside);
    if (!moved) {
        report_rename_failure(shelf, aside, errno);
        u.fail(err::UpdateBackup, "bks rename to backup failed");
    }
    u.reserved.clear();  // it holds the previous bookshelf now
    if (platform::file_rename(u.temp_name, shelf) != 0) {
        report_rename_failure(copy_of(shelf, u.temp_name), shelf, errno);
        // Put the bookshelf back under its own name.
        platform::file_rename(aside, shelf);
        u.fail(err::UpdateBackup, "renaming of updated BKS failed");
    }
    u.temp_name.clear();  // it is the bookshelf now
    if (install_index) {
        if (const int e = install_index()) {
            // The earlier index is still in place: the bookshelf that goes
            // with it takes its name again, over the updated one.  Should
            // even that fail, the backup (or the file aside) still holds it.
            platform::replace_file(aside, shelf);
            io_error(e, -223, "EXJLEMM");
        }
    }
    if (!keep_backup && platform::file_remove(aside) != 0)
        report_removal_failure(copy_of(shelf, aside), errno);

    msg_print_plain(7);
    msg_end_if_failed();
}
