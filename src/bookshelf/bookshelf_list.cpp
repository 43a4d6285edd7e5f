// KVTBKLST — the bookshelf reader.
//
// The bookshelf file format is described in bookshelf/bookshelf_format.h.  This
// reader takes lines in pieces of at most 79 characters
// (BookshelfLineReading::Pieces79): the value of a longer line ends at its
// 79th character and the rest is read as records of their own.
//
// BKDATETIME= and BKFLAG= are expected after BKNAME=; a group without a
// BKFLAG= of its own takes the next one further on.  The file of a book is
// found along the search path when there is one, else relative to the
// current directory.
//
// The reader reads the bookshelf through once and answers its searches from
// where the records stand (BookshelfRecordIndex), with the results bksline
// gives: searching the file again for every book would take time growing
// with the square of its size (a shelf of BKNAME= lines without any SH
// record searches to its end for every book).  Only a regular file is read
// as a bookshelf or an earlier index.
#include "bookshelf/bookshelf_list.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bookshelf/bookshelf_format.h"
#include "core/error_exit.h"
#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace {

constexpr size_t kPieceLength = 79;  // characters read per record at most

bool has_prefix(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Reads the next piece of the file: at most 79 characters, ending early
// after a new line.  False at the end of the file.  A failed read ends the
// run: taken for the end, it would drop the books after it, or cut a
// record in two.
bool read_piece(std::FILE* f, std::string& piece) {
    piece.clear();
    int c = 0;
    while (piece.size() < kPieceLength && (c = platform::file_getc(f)) != EOF) {
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (c == EOF && platform::file_error(f)) {
        report_stream_failure(f, errno);
        SC_error(err::BookshelfOpen, "bookshelf read");
    }
    return !piece.empty();
}

// The file's position; a failure ends the run like a failed read.
long tell(std::FILE* f) {
    const long at = platform::file_tell(f);
    if (at < 0) {
        report_stream_failure(f, errno);
        SC_error(err::BookshelfOpen, "bookshelf position");
    }
    return at;
}

// Puts the file's position at `at`; a failed seek ends the run like a
// failed read.
void seek_to(std::FILE* f, long at) {
    if (platform::file_seek(f, at, SEEK_SET) != 0) {
        report_stream_failure(f, errno);
        SC_error(err::BookshelfOpen, "bookshelf seek");
    }
}

std::string trim_value(const std::string& record, size_t key_length) {
    size_t end = record.size();
    while (end > key_length) {
        const char c = record[end - 1];
        if (c != ' ' && c != '\r' && c != '\n' && c != '\\') break;
        --end;
    }
    size_t begin = key_length;
    while (begin < end && record[begin] == ' ') ++begin;
    return record.substr(begin, end - begin);
}

// Position of the first period of the last name component, or npos.
std::string::size_type first_period_of_last_component(const std::string& name) {
    const std::string::size_type sep = platform::last_separator(name);
    return name.find('.', sep == std::string::npos ? 0 : sep + 1);
}

std::string with_extension(const std::string& name, const char* extension) {
    const std::string::size_type period = first_period_of_last_component(name);
    return name.substr(0, period) + extension;
}

// The bookshelf `name` cannot be opened: the run ends.
[[noreturn]] void fail_to_open(const std::string& name) {
    report_open_failure(name, errno);
    SC_error(err::BookshelfOpen, name.c_str());
}

// Opens an existing file for reading.  Only a regular file is read: a
// directory, a pipe or a device is a file that cannot be opened.
std::FILE* open_existing(const std::string& name, std::string& resolved) {
    resolved = platform::find_existing_case(name);
    return platform::open_regular_file(resolved, "rb");
}

bool ends_with_separator(const std::string& s) {
    return !s.empty() && platform::is_dir_separator(s.back());
}

std::string as_qualifier(const std::optional<std::string>& value) {
    if (!value || value->empty()) return {};
    return *value + platform::kDirSeparator;
}

// Leading decimal number of a "BKIBOOKS=" value (0 when there is none),
// held within the range of a 32-bit count.
long decimal_value(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // Checked before multiplying: a long may have only 32 bits.
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        value = value > (INT32_MAX - digit) / 10 ? INT32_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

// A book's name, where its group starts (the file position after the
// group's SH record; 0 for a name found before any SH record) and the file
// position right after its BKNAME= record.
struct BookRecord {
    std::string name;
    long group_start;
    long after_name;
};

}  // namespace

int get_file_type(const std::string& shlfname) {
    const std::string::size_type period = shlfname.rfind('.');
    if (period == std::string::npos) return 3;
    const std::string::size_type sep = platform::last_separator(shlfname);
    if (sep != std::string::npos && sep > period) return 3;  // a period of a directory
    const std::string_view extension = std::string_view(shlfname).substr(period + 1);
    if (strcmpNI(extension, "bks", 3) == 0) return 2;
    if (strcmpNI(extension, "bki", 3) == 0) return 1;
    return 3;
}

std::optional<std::string> bksline(const char* ctrlwd, std::FILE* fileid, long start, long* SHposn,
                                   long* hitposn) {
    if (start != -1) seek_to(fileid, start);
    if (SHposn) *SHposn = 0;
    std::string piece;
    while (read_piece(fileid, piece)) {
        if (has_prefix(piece, bks::kGroup)) {
            if (SHposn && *SHposn == 0) {
                *SHposn = tell(fileid);
                continue;
            }
            return std::nullopt;
        }
        if (has_prefix(piece, ctrlwd)) {
            if (hitposn) *hitposn = tell(fileid);
            return trim_value(piece, std::char_traits<char>::length(ctrlwd));
        }
    }
    return std::nullopt;
}

BookshelfRecordIndex::BookshelfRecordIndex(std::FILE* file,
                                           std::initializer_list<const char*> keys)
    : file_(file), keys_(keys.begin(), keys.end()), by_key_(keys_.size()) {
    seek_to(file_, 0);
    std::string piece;
    long start = 0;
    while (read_piece(file_, piece)) {
        ++pieces_read_;
        // A binary stream's position counts the bytes read.
        const long end = start + static_cast<long>(piece.size());
        bool kept = false;
        if (has_prefix(piece, bks::kGroup)) {
            groups_.push_back(Record{start, end, 0, 0});
            kept = true;
        } else {
            for (size_t k = 0; k < keys_.size(); ++k) {
                if (!has_prefix(piece, keys_[k].c_str())) continue;
                const std::string value = trim_value(piece, keys_[k].size());
                by_key_[k].push_back(
                    Record{start, end, values_.size(), static_cast<uint32_t>(value.size())});
                values_ += value;
                kept = true;
            }
        }
        if (kept) boundaries_.push_back(end);
        start = end;
    }
    platform::file_clear_error(file_);
}

const BookshelfRecordIndex::Record* BookshelfRecordIndex::first_from(
    const std::vector<Record>& records, long from) {
    const auto it = std::lower_bound(records.begin(), records.end(), from,
                                     [](const Record& r, long at) { return r.start < at; });
    return it == records.end() ? nullptr : &*it;
}

bool BookshelfRecordIndex::is_boundary(long position) const {
    return position == 0 || std::binary_search(boundaries_.begin(), boundaries_.end(), position);
}

std::optional<std::string> BookshelfRecordIndex::find(const char* ctrlwd, long start,
                                                      long* SHposn, long* hitposn) {
    const auto key = std::find(keys_.begin(), keys_.end(), ctrlwd);
    if (key == keys_.end() || start == -1 || !is_boundary(start)) {
        // Not one of the searches prepared for: read the file as bksline does.
        return bksline(ctrlwd, file_, start, SHposn, hitposn);
    }
    const std::vector<Record>& records = by_key_[static_cast<size_t>(key - keys_.begin())];
    if (SHposn) *SHposn = 0;
    // The record of the key that comes before the next SH record, from
    // `from` on; nothing when an SH record (or the end) comes first.
    const auto hit_before_group = [&](long from) -> const Record* {
        const Record* hit = first_from(records, from);
        const Record* group = first_from(groups_, from);
        return hit && (!group || hit->start < group->start) ? hit : nullptr;
    };
    const Record* hit = hit_before_group(start);
    if (!hit && SHposn) {
        if (const Record* group = first_from(groups_, start)) {
            *SHposn = group->end;
            hit = hit_before_group(group->end);
        }
    }
    if (!hit) return std::nullopt;
    if (hitposn) *hitposn = hit->end;
    return values_.substr(hit->value_at, hit->value_length);
}

BookList booklist(int32_t& nfiles, int32_t& iIndexedBooks, std::string& bksname,
                  const std::string& qual, std::string& wq, std::string& outbki,
                  const std::function<void(const std::string&)>& before_reading) {
    platform::OwnedFile shelf;
    std::string opened;
    int type = get_file_type(bksname);
    if (type == 3) {
        shelf.reset(open_existing(with_extension(bksname, ".BKS"), opened));
        if (shelf) {
            type = 2;
        } else {
            type = 1;
        }
    }
    if (type == 1) {
        std::FILE* index = open_existing(with_extension(bksname, ".BKI"), opened);
        bksname = opened;
        if (!index) {
            report_open_failure(bksname, errno);
            SC_error(err::IndexInputMissing, bksname.c_str());
        }
        platform::file_close(index);
        nfiles = 1;
        iIndexedBooks = 0;
        return BookList{BookListEntry{bksname, {}}};
    }
    if (!shelf) {
        shelf.reset(open_existing(bksname, opened));
        if (!shelf) fail_to_open(opened);
    }
    bksname = opened;
    if (before_reading) {
        shelf.reset();
        before_reading(bksname);
        shelf.reset(platform::open_regular_file(bksname, "rb"));
        if (!shelf) fail_to_open(bksname);
    }

    // The work directory prefixes every work file name: written the
    // platform's way, so that "w\" names the folder w on POSIX too.
    wq = platform::native_path(wq);
    if (!wq.empty() && !ends_with_separator(wq)) wq += platform::kDirSeparator;

    std::string path = qual;
    if (path.empty()) {
        if (bki_debug) std::printf("BOOKLIST: KVTPATH = *not* specified on command line.\n");
        if (const char* env = std::getenv("KVTPATH")) {
            path = env;
            if (bki_debug) {
                std::printf("BOOKLIST: KVTPATH retrieved from environment.\n");
                std::printf("BOOKLIST: KVTPATH=%s is %d long.\n", path.c_str(),
                            static_cast<int>(path.size()));
            }
        }
    }

    // Every search below is answered from one reading of the file, so that
    // the time taken grows with the size of the bookshelf and no faster.
    BookshelfRecordIndex records(
        shelf.get(), {bks::kIndex, bks::kDefaultQualifier, bks::kIndexQualifier, bks::kIndexBooks,
                bks::kBookName, bks::kBookDateTime, bks::kFlag, bks::kBookQualifier});
    const auto search = [&records](const char* key, long start, long* SHposn = nullptr,
                                   long* hitposn = nullptr) {
        return records.find(key, start, SHposn, hitposn);
    };

    const std::string index_base = search(bks::kIndex, 0).value_or("");
    const std::string default_qualifier = as_qualifier(search(bks::kDefaultQualifier, 0));
    const std::string index_qualifier = as_qualifier(search(bks::kIndexQualifier, 0));

    // An earlier index only decides whether message 8 is shown: a new index
    // is always built.
    if (!index_base.empty()) {
        const std::string relative = index_qualifier + index_base + ".BKI";
        std::string earlier = relative;
        if (!path.empty()) earlier = platform::search_path_list(path, relative).value_or(relative);
        std::string resolved;
        if (std::FILE* index = open_existing(earlier, resolved)) {
            platform::file_close(index);
            const long books = decimal_value(search(bks::kIndexBooks, 0).value_or(""));
            if (books != 0) {
                msg_print_number(8, books);
                msg_end_if_failed();
            }
        }
    }

    // Book groups, in file order; each search may pass one SH record, and
    // the first group without a BKNAME= record ends the list.
    std::vector<BookRecord> books;
    long next = 0;
    long group_start = 0;
    for (;;) {
        long sh = 0;
        long after = 0;
        std::optional<std::string> name = search(bks::kBookName, next, &sh, &after);
        if (!name) break;
        if (sh != 0) group_start = sh;
        books.push_back(BookRecord{std::move(*name), group_start, after});
        next = after;
    }

    BookList list;
    list.reserve(books.size() + 2);
    list.push_back(BookListEntry{bksname, {}});
    list.push_back(BookListEntry{});
    iIndexedBooks = static_cast<int32_t>(books.size());

    for (const BookRecord& book : books) {
        // The date follows the book name within its group.  A date written
        // before the name is still the group's own, so the rest of the group
        // is looked at before the book is called dateless.
        std::optional<std::string> date = search(bks::kBookDateTime, book.after_name);
        if (!date) date = search(bks::kBookDateTime, book.group_start);
        if (!date) {
            SC_error(err::BookDateMissing, book.name.c_str());
        }
        // The flag is searched forward from the book name and may come from
        // the next group when this one has none, exactly as the bookshelf
        // object reads it when the build selects its books: both must agree
        // on which books are indexed.
        long passed_sh = 0;
        const std::optional<std::string> flag =
            search(bks::kFlag, book.after_name, &passed_sh, nullptr);
        if (!flag || strcmpI(*flag, "I") != 0) {
            list.push_back(BookListEntry{});
            --iIndexedBooks;
            continue;
        }
        std::string qualifier = as_qualifier(search(bks::kBookQualifier, book.group_start));
        if (qualifier.empty()) qualifier = default_qualifier;
        const std::string relative = qualifier + book.name + ".BOO";
        std::string file;
        if (!path.empty()) {
            const std::optional<std::string> found = platform::search_path_list(path, relative);
            if (!found) {
                report_line(relative + ": not found along the book search path " + path);
                SC_error(err::BookNotFound, relative.c_str());
            }
            file = *found;
        } else {
            file = platform::find_existing_case(relative);
        }
        list.push_back(BookListEntry{std::move(file), *date});
    }

    shelf.reset();
    const std::string index_name = (outbki.empty() ? index_base : outbki) + ".BKI";
    outbki = platform::find_existing_case(index_name);
    nfiles = static_cast<int32_t>(list.size());
    return list;
}
