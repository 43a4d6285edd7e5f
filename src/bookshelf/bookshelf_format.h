// KVTBKLST — the bookshelf file (.BKS), described once for the three
// readers that share it: the bookshelf reader (bookshelf_list), the
// bookshelf update (bookshelf_update), the bookshelf object of the book
// access library (booklib/bookshelf_object) and taviq-search's book finder.
//
// A text file of lines ended by a new line (CR LF or LF).  A record is a line
// whose first characters are its key; keys are upper case and compared with
// their exact letter case at the start of a line (the update alone matches
// them in any letter case); the value follows the "=", blanks after it
// skipped.
//
//   header: every line before the first "SH" record
//     BKSTITLE=<title>              required by the index build
//     BKSINDEX=<index base name>    required; rewritten by the update
//     BKSLEXIS=<lexis name>         required; rewritten by the update
//     BKSDEFQUAL=<qualifier>        default directory put before book names
//     BKIQUAL=<qualifier>           directory of the index named by BKSINDEX=
//     BKIBOOKS=<n>                  required; rewritten by the update
//     BKIDATETIME=<mm/dd/yy hh:mm:ss>  rewritten by the update
//     BKINEWDATE=<date>             date to record in the index instead of today's
//   one group per book, from its "SH" record to the next one or the end
//     SH<document number>           blanks at both ends are not part of it
//     BKNAME=<book file base name>
//     BKDATETIME=<the book's date and time>   required for every book
//     BKFLAG=<I: index the book; X: the update drops the group; else: skip>
//     BKQUAL=<qualifier>            instead of BKSDEFQUAL=
//   Records with other keys are allowed anywhere.  A bookshelf the update
//   accepts has only lines beginning with BKI or BKS (any case), or empty
//   lines, in its header.
//
// A qualifier is a directory name put before a file name; the file of a book
// is qualifier + BKNAME= + ".BOO".
//
// Each reader reads the lines its own way, and names which one it uses:
#pragma once

enum class BookshelfLineReading {
    // Pieces of at most 79 characters: a longer line is read as several
    // records, the first of which has the line's key (bookshelf reader).
    Pieces79,
    // Whole lines of any length, line ends kept, copied as they stand
    // (bookshelf update).
    WholeLines,
    // Lines of at most the reader's buffer length, the rest of a longer line
    // read as a line of its own; a last line without a line end counts
    // (bookshelf object).
    BufferLines,
};

// Record keys.
namespace bks {
inline constexpr const char* kTitle = "BKSTITLE=";
inline constexpr const char* kIndex = "BKSINDEX=";
inline constexpr const char* kLexis = "BKSLEXIS=";
inline constexpr const char* kDefaultQualifier = "BKSDEFQUAL=";
inline constexpr const char* kIndexQualifier = "BKIQUAL=";
inline constexpr const char* kIndexBooks = "BKIBOOKS=";
inline constexpr const char* kIndexDateTime = "BKIDATETIME=";
inline constexpr const char* kNewDate = "BKINEWDATE=";
inline constexpr const char* kGroup = "SH";
inline constexpr const char* kBookName = "BKNAME=";
inline constexpr const char* kBookDateTime = "BKDATETIME=";
inline constexpr const char* kFlag = "BKFLAG=";
inline constexpr const char* kBookQualifier = "BKQUAL=";
}  // namespace bks
