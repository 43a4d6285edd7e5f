// Generated bookshelves of many small books with the profiles
// that libraries of manuals have: document numbers, titles and subtitles,
// authors, subjects, versions, dates, abstract lines, and books kept in
// deep directories (long file names); and the catalog of their index read
// back by the index reader (src/indexread).  For tests and benchmarks of whole
// builds.
#pragma once

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexread/code_page_500.h"
#include "indexread/index_reader.h"
#include "bookc/book_compiler.h"

namespace genshelf {

// The date and time of every generated book, as its source and the
// bookshelf give them.
inline constexpr const char* kDate = "01/02/26";
inline constexpr const char* kTime = "03:04:05";

struct Book {
    std::string doc;                    // document number: the "SH" value and CDOCNUM=
    std::string name;                   // BKNAME=
    std::string qual;                   // BKQUAL=: its directory, relative to the current one
    std::string title;                  // CTITLE=
    std::string subtitle;               // CSTITLE=
    std::string author;                 // CAUTHOR=
    std::string version;                // CVERSION=
    std::string copyright;              // CCOPYRIGHT=
    std::vector<std::string> subjects;  // CSUBJECT lines
    std::vector<std::string> alines;    // CALINE= lines
    std::string text;                   // the book's one topic
};

// `n` books; each names `part_numbers` program and part numbers of its own
// in its abstract (a catalog of many distinct words).
inline std::vector<Book> make_books(int n, uint32_t seed, int part_numbers = 0) {
    static const char* const kWords[] = {
        "system",       "guide",          "reference",     "manual",      "programming",
        "network",      "storage",        "data",          "access",      "method",
        "control",      "language",       "user",          "operator",    "planning",
        "installation", "messages",       "codes",         "diagnosis",   "library",
        "services",     "utilities",      "application",   "development", "security",
        "recovery",     "performance",    "tuning",        "concepts",    "facilities",
        "interface",    "administration", "customization", "migration",   "release",
        "terminal",     "database",       "transaction",   "processing",  "communication",
        "printer",      "device",         "support",       "job",         "entry",
        "subsystem",    "volume",         "catalog",       "index",       "query",
        "report",       "design",         "architecture",  "principles",  "operations",
        "general",      "information",    "introduction",  "handbook",    "workstation",
        "distributed",  "batch",          "online",        "print",       "spool",
        "scheduler",    "compiler",       "debugging",     "linkage",     "editor",
        "macro",        "assembler",      "sort",          "merge",       "tape",
        "disk",         "channel",        "controller",    "console",     "logging"};
    static const char* const kFirst[] = {"Anna",  "Boris", "Clara", "David", "Elena", "Frank",
                                         "Greta", "Hugo",  "Irene", "Jonas", "Karin", "Lukas",
                                         "Maria", "Nils",  "Olga",  "Peter", "Rosa",  "Simon",
                                         "Tanja", "Ulf",   "Vera",  "Walter"};
    static const char* const kSyllables[] = {"ber", "dor", "gan", "hal", "kel", "lin", "mor",
                                             "nes", "ost", "per", "ran", "sel", "tho", "var",
                                             "wen", "zel", "ach", "eck", "ing", "ull"};
    static const char* const kSubjects[] = {
        "Data processing", "Computer networks",     "Operating systems", "Storage management",
        "Programming",     "System security",       "Database systems",  "Printing",
        "Communications",  "Problem determination", "Performance",       "Installation"};
    std::mt19937 rng(seed);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % static_cast<uint32_t>(n)); };
    auto word = [&]() { return std::string(kWords[pick(std::size(kWords))]); };
    auto capital = [](std::string w) {
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
        return w;
    };
    auto surname = [&]() {
        std::string s;
        for (size_t k = 0, parts = 2 + pick(2); k < parts; ++k)
            s += kSyllables[pick(std::size(kSyllables))];
        return capital(s);
    };

    std::vector<Book> books;
    for (int i = 1; i <= n; ++i) {
        Book b;
        char buf[64];
        std::snprintf(buf, sizeof buf, "SC%02zu-%04d-%02zu", 10 + pick(90), i, pick(20));
        b.doc = buf;
        std::snprintf(buf, sizeof buf, "MAN%05d", i);
        b.name = buf;
        std::snprintf(buf, sizeof buf, "library/division-%02d/department-%03d/manuals/volume-%02d",
                      i % 4, 100 + i % 5, i % 3);
        b.qual = buf;
        std::string title = capital(word()) + " " + capital(word());
        for (size_t k = 0, more = 1 + pick(5); k < more; ++k) title += " " + capital(word());
        std::snprintf(buf, sizeof buf, " Version %zu Release %zu", 1 + pick(9), pick(5));
        b.title = title + buf;
        b.subtitle =
            pick(3) == 0 ? "" : capital(word()) + " and " + word() + " for " + word() + " users";
        b.author = std::string(kFirst[pick(std::size(kFirst))]) + " " + surname();
        if (pick(4) == 0) b.author += ", " + surname();
        std::snprintf(buf, sizeof buf, "%zu.%zu.%zu", 1 + pick(9), pick(10), pick(10));
        b.version = buf;
        std::snprintf(buf, sizeof buf, "Copyright %zu, %zu", 1980 + pick(20), 2000 + pick(26));
        b.copyright = buf;
        for (size_t k = 0, s = 1 + pick(3); k < s; ++k)
            b.subjects.push_back(kSubjects[pick(std::size(kSubjects))]);
        for (size_t k = 0, a = pick(3); k < a; ++k) {
            b.alines.push_back("This book describes " + word() + " " + word() + " of the " +
                               word() + " " + word() + ", order number " + b.doc + ".");
        }
        std::string numbers;
        for (int k = 0; k < part_numbers; ++k) {
            static const char kCode[] = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789";
            std::string code = k % 2 ? "PN" : "5";
            while (code.size() < 8) code += kCode[pick(sizeof kCode - 1)];
            numbers += (numbers.empty() ? "Program and part numbers " : " ") + code;
            if (numbers.size() > 200 || k + 1 == part_numbers) {
                b.alines.push_back(numbers + ".");
                numbers.clear();
            }
        }
        b.text = " The " + word() + " " + word() + " and " + word() + ". See " + b.doc + ".\n";
        books.push_back(std::move(b));
    }
    return books;
}

// The book's source for the book compiler.
inline std::string book_source(const Book& b) {
    std::string s = std::string(".date ") + kDate + "\n.time " + kTime + "\nCDOCNUM=" + b.doc +
                    "\nCTITLE=" + b.title + "\n";
    if (!b.subtitle.empty()) s += "CSTITLE=" + b.subtitle + "\n";
    s += "CAUTHOR=" + b.author + "\nCVERSION=" + b.version + "\nCDATE=" + kDate +
         "\nCCOPYRIGHT=" + b.copyright + "\n";
    for (const std::string& subject : b.subjects) s += "CSUBJECT " + subject + "\n";
    for (const std::string& a : b.alines) s += "CALINE=" + a + "\n";
    s += ".topic\nST " + b.title + "\n" + b.text;
    return s;
}

inline void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

// Compiles every book into its directory under `dir` and writes the
// bookshelf `dir`/SHELF.BKS (index SHELF) that lists them all for indexing;
// the build runs in `dir`.
inline void write_shelf(const std::string& dir, const std::vector<Book>& books) {
    std::string bks = "BKSTITLE=Generated library\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
    for (const Book& b : books) {
        std::filesystem::create_directories(dir + "/" + b.qual);
        write_file(dir + "/" + b.qual + "/" + b.name + ".BOO", bookc::compile_book(book_source(b)));
        bks += "SH " + b.doc + "\nBKNAME=" + b.name + "\nBKQUAL=" + b.qual +
               "\nBKDATETIME=" + kDate + " " + kTime + "\nBKFLAG=I\n";
    }
    write_file(dir + "/SHELF.BKS", bks);
}

// The catalog records that the build writes for `b`, in order (values not
// in the profile are empty).
inline std::vector<std::string> catalog_records(const Book& b) {
    const std::string title = b.subtitle.empty() ? b.title : b.subtitle;
    std::vector<std::string> r = {
        "SH" + b.doc,
        "DOCNUM= " + b.doc,
        "ST  " + title,
        "BKNAME=" + b.name,
        std::string("BKDATETIME=") + kDate + " " + kTime,
        "CBASENUM=",
        "CDOCLEVEL=",
        "CSOURCE=",
        "CTITLE=" + b.title,
        "CSTITLE=" + b.subtitle,
        "CCOPYRIGHT=" + b.copyright,
        "CSECURITY=",
        "CRESMAT1=",
        "CRESMAT2=",
        "CRESMAT3=",
        "CVERSION=" + b.version,
        std::string("CDATE=") + kDate,
        "CAUTHOR=" + b.author,
        "CALINE=" + (b.alines.empty() ? std::string() : b.alines[0]),
    };
    // Then every abstract line once more, as the search from the profile's
    // start finds them.
    for (const std::string& a : b.alines) r.push_back("CALINE=" + a);
    return r;
}

// Reads the index `file` of the bookshelf of `books` with the index
// inspector's reader: what is wrong with it (at most `most` lines), nothing
// when it has no fault and its catalog gives every book's records and
// document number back.
inline std::vector<std::string> read_back(const std::string& file, const std::vector<Book>& books,
                                          size_t most = 20) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const indexread::Index ix = indexread::read_index(bytes);
    std::vector<std::string> out;
    for (const std::string& f : ix.faults) {
        if (out.size() < most) out.push_back("fault: " + f);
    }
    if (ix.catalog.topics.size() != books.size() + 1) {
        out.push_back(std::to_string(ix.catalog.topics.size()) + " catalog topics for " +
                      std::to_string(books.size()) + " books");
        return out;
    }
    for (size_t t = 1; t <= books.size() && out.size() < most; ++t) {
        const Book& b = books[t - 1];
        const indexread::CatalogTopic& topic = ix.catalog.topics[t];
        const std::vector<std::string> want = catalog_records(b);
        std::vector<std::string> got;
        for (const indexread::CatalogLine& l : topic.lines)
            got.push_back(indexread::cp500_to_utf8(l.text));
        if (got != want) out.push_back("book " + std::to_string(t) + ": other records");
        std::string doc = b.doc;
        for (char& ch : doc) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const indexread::CatalogWord* w = ix.catalog_word(topic.docnum_word);
        if (!w || indexread::cp500_to_utf8(w->text) != doc)
            out.push_back("book " + std::to_string(t) + ": another document number");
    }
    return out;
}

}  // namespace genshelf
