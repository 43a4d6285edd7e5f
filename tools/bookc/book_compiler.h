// The book file format, written by the book compiler.
// bookc (book compiler): turns a plain-text book source (UTF-8, format in
// docs/book-source.md) into a .BOO book file.
//
// The compiler has its own encoder and code-page tables and shares no code
// with the book access library that reads the result, so that books made
// here are an independent check of that reader.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace bookc {

// Bad source: `line` is the 1-based source line (0 when the fault belongs
// to the book as a whole, e.g. too many words), `message` says what is wrong.
struct CompileError {
    int line;
    std::string message;
};

// One word number of the compiled vocabulary.
struct WordInfo {
    unsigned number = 0;  // word number (code1 * 256 upward)
    unsigned normal = 0;  // number of its word form (itself for a form)
    std::string text;     // text in the book's code page (EBCDIC bytes)
    std::string utf8;     // the same text as UTF-8 (joining marks as \x01)
    unsigned count = 0;   // occurrences in the book's lines
};

// One line of the book as written.
struct BookLine {
    unsigned topic = 0;           // 0 = the profile topic
    unsigned chunk = 0;           // number of the chunk holding it
    int source_line = 0;          // line of the source it came from
    std::vector<unsigned> words;  // word numbers, the line's first word first
    std::string text;             // the text a reader should give back, in
                                  // the book's code page: the source line
                                  // without trailing blanks (" " for a line
                                  // of blanks, empty for .empty); a reader
                                  // also capitalises the first token of a
                                  // line beginning with neither blank nor S
    std::string utf8;             // the same as UTF-8
};

// Everything the compiler decided, for tests that cross-check a reader.
struct CompiledBook {
    std::string bytes;  // the .BOO file

    unsigned frstb = 0;           // leading blocks before the header block
    unsigned pagblks = 0;         // blocks from the header block on
    unsigned codepage = 500;      // text code page (500 or 351)
    unsigned codepage_field = 0;  // value stored in the header's code page field
    std::string version = "1.2";  // "1.0", "1.1" or "1.2"
    std::string date;             // "mm/dd/yy" as stored (8 characters)
    std::string time;             // "hh:mm:ss" as stored (8 characters)
    std::string stamp;            // date, one blank, time (17 characters)

    unsigned code1 = 0;           // number of one-byte codes
    std::vector<unsigned> uhf;    // word number of each one-byte code
    std::vector<WordInfo> words;  // every word number, ascending
    unsigned forms = 0;           // number of word forms (records' groups)

    // Vocabulary tree shape: 0 = one leaf node in the header block;
    // n > 0 = a type-3 root in the header block over n levels of blocks
    // (1: leaf blocks only; 2: one level of index blocks over them; ...).
    int vocabulary_levels = 0;
    unsigned leaf_blocks = 0;
    unsigned index_blocks = 0;

    unsigned chmax = 0;                       // chunks
    unsigned chcnt = 0;                       // text blocks
    unsigned chblk = 0;                       // first text block
    unsigned tpmax = 0;                       // topics after the profile topic 0
    std::vector<unsigned> topic_first_chunk;  // entry t-1 = first chunk of topic t
    std::vector<unsigned> block_first_chunk;  // entry i-1 = first chunk of text block i
    unsigned lines = 0;                       // lines written
    std::vector<BookLine> book_lines;         // every line, in book order

    // Entries in the header block / in continuation segments.
    unsigned chunk_table_in_header = 0;
    unsigned topic_table_in_header = 0;
    unsigned lemma_table_in_header = 0;
    unsigned table_blocks = 0;  // continuation blocks of the three tables

    std::vector<std::pair<unsigned, unsigned>> lemmas;  // (variant, lemma), table order
    struct Special {
        unsigned number;
        unsigned type, qtn, flags;
    };
    std::vector<Special> specials;  // table order (ascending word number)

    // Word number of a text given as UTF-8 with its exact capitalisation;
    // 0 when the vocabulary has no such text.
    unsigned number_of(const std::string& utf8) const;
};

// The date and time a book is stamped with where its source sets no .date
// (or no .time): what the book's bookshelf entry must name (BKDATETIME=).
// A source compiled from memory has no file time; its caller says, or the
// book gets the fixed stamp below.
struct BookStamp {
    std::string date = "01/01/26";  // mm/dd/yy
    std::string time = "00:00:00";  // hh:mm:ss
};

// Compiles `source`; returns the bytes of the .BOO file.  Throws
// CompileError for bad source.
std::string compile_book(const std::string& source, const BookStamp& stamp = {});

// The same, with everything the compiler decided.
CompiledBook compile_book_full(const std::string& source, const BookStamp& stamp = {});

// The stamp of the moment `t`, in UTC or in local time.
BookStamp stamp_of_time(std::time_t t, bool utc);

// The stamp that bookc gives the book of source file `path`: the moment in
// SOURCE_DATE_EPOCH (seconds since 1970, shown in UTC) when that is set, so
// that builds that must be reproducible can fix it; else the time the
// source was last written (local time), so that an edited and recompiled
// book no longer matches its bookshelf entry.  None, with `why`, when
// SOURCE_DATE_EPOCH is no number of seconds or the file's time cannot be
// read.
std::optional<BookStamp> source_stamp(const std::string& path, std::string& why);

// UTF-8 text converted to code page 500 or 351; throws CompileError
// (line 0) for a character the code page lacks.
std::string encode_text(const std::string& utf8, unsigned codepage);

// Book code-page bytes back to UTF-8 (bytes below 0x40 are kept as they are).
std::string decode_text(const std::string& bytes, unsigned codepage);

// Reads the book source file `path` whole into `source`.  Only a regular
// file is read: a directory, a named pipe (never waited for) or a device is
// a source that cannot be opened.  False when the source cannot be opened
// or read.
bool read_source_file(const std::string& path, std::string& source);

}  // namespace bookc
