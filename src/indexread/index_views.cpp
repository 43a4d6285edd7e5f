// Views of a decoded index.
#include "indexread/index_views.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "indexread/code_page_500.h"

namespace indexread {

namespace {

using Json = nlohmann::ordered_json;

// Turns stored code page 500 text into UTF-8 at the moment it is shown. The index itself keeps the
// original bytes, so lookups such as word_view() compare undecoded text and convert only what they
// print.
std::string host(const std::string& cp500) {
    return cp500_to_utf8(cp500);
}

// A header field as shown: its name, and a number or a text.
struct Field {
    // When text is null the field is a number; otherwise number is a filler 0 and is not shown.
    const char* name;
    uint32_t number;
    const std::string* text;  // set for the text fields
};

// Lists the header once for both the summary and the JSON, so the order here is the order in both
// outputs. The text fields point into x, so the header must outlive the returned vector.
std::vector<Field> header_fields(const Header& x) {
    return {{"dummy", x.dummy, nullptr},
            {"relver", 0, &x.relver},
            {"curdate", 0, &x.curdate},
            {"curtime", 0, &x.curtime},
            {"bkicdpg", x.bkicdpg, nullptr},
            {"bkiblks", x.bkiblks, nullptr},
            {"modlvl", x.modlvl, nullptr},
            {"dummy0", x.dummy0, nullptr},
            {"code_n1", x.code_n1, nullptr},
            {"code_n2", x.code_n2, nullptr},
            {"uhf", x.uhf, nullptr},
            {"uhfwrds", x.uhfwrds, nullptr},
            {"hf", x.hf, nullptr},
            {"hfblk", x.hfblk, nullptr},
            {"hfnorm", x.hfnorm, nullptr},
            {"hfwrds", x.hfwrds, nullptr},
            {"chunks", x.chunks, nullptr},
            {"chmax", x.chmax, nullptr},
            {"chblk", x.chblk, nullptr},
            {"txtblks", x.txtblks, nullptr},
            {"topics", x.topics, nullptr},
            {"tpmax", x.tpmax, nullptr},
            {"docnums", x.docnums, nullptr},
            {"dummy2", x.dummy2, nullptr},
            {"lf", x.lf, nullptr},
            {"lfndxb", x.lfndxb, nullptr},
            {"lfwrds", x.lfwrds, nullptr},
            {"lfblk", x.lfblk, nullptr},
            {"vcbmsk", x.vcbmsk, nullptr},
            {"lemfli", x.lemfli, nullptr},
            {"lembfst", x.lembfst, nullptr},
            {"lemblks", x.lemblks, nullptr},
            {"dummy5", x.dummy5, nullptr},
            {"bksent", x.bksent, nullptr},
            {"books", x.books, nullptr},
            {"xrefroot", x.xrefroot, nullptr},
            {"xrefnfli", x.xrefnfli, nullptr},
            {"xrefflib", x.xrefflib, nullptr},
            {"xrefb", x.xrefb, nullptr},
            {"xrefn", x.xrefn, nullptr},
            {"xrfblks", x.xrfblks, nullptr},
            {"dummy7", x.dummy7, nullptr}};
}

#if defined(__MINGW32__)  // checked as the standard printf that MinGW's ANSI stdio provides
__attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
format(const char* fmt, ...);
// Formats into a fixed buffer, so a result longer than 511 characters is cut there. Index text,
// which may be long, is therefore joined on with + by the callers instead of being passed through
// here.
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

// A number that ix.word() cannot resolve gives "?", so a lemma pair or cross-reference to an
// unknown word still gets its line.
std::string word_text(const Index& ix, uint32_t number) {
    const Word* w = ix.word(number);
    return w ? host(w->text) : "?";
}

// Puts a space before each number, so 3 and 17 give " 3 17" and the caller's label needs no space
// of its own. An empty list gives an empty string.
std::string sentence_list(const std::vector<uint32_t>& s) {
    std::string out;
    for (uint32_t n : s) out += " " + std::to_string(n);
    return out;
}

// The document number of book b, from its catalog topic.
std::string docnum(const Index& ix, size_t b) {
    // Book b is described by catalog topic b. Number 0 stands for no book, so topic 0 yields an
    // empty string, as does a book beyond the last topic.
    if (b == 0 || b >= ix.catalog.topics.size()) return "";
    const CatalogWord* w = ix.catalog_word(ix.catalog.topics[b].docnum_word);
    return w ? host(w->text) : "";
}

}  // namespace

// Builds the text in three parts, header, block map and counts, and ends with the number of faults
// met in decoding. Only that number appears here; the fault texts themselves are in index_json().
std::string summary_view(const Index& ix, const std::string& file_name) {
    std::string out = format("%s: %u blocks of 4096 bytes\n", file_name.c_str(), ix.file_blocks);
    out += "header record:\n";
    for (const Field& f : header_fields(ix.header)) {
        out += format("  %-9s ", f.name);
        out += f.text ? host(*f.text) : std::to_string(f.number);
        out += "\n";
    }
    out += "block map:\n";
    for (const BlockRange& r : ix.block_map) {
        // A range of one block is shown as a single number: first 7 and last 7 give "7", while 7
        // and 9 give "7-9".
        const std::string range =
            r.first == r.last ? std::to_string(r.first) : format("%u-%u", r.first, r.last);
        out += format("  %-12s %s\n", range.c_str(),
                      r.section.empty() ? "(no section)" : r.section.c_str());
    }
    size_t forms = 0;
    // A word whose normal number is its own is a form; a case variant carries the number of its
    // form instead. Words 40, 41 and 42 with normals 40, 40 and 42 count as two forms.
    for (const CatalogWord& w : ix.catalog.words) forms += w.normal == w.number;
    out += "counts:\n";
    out += format("  vocabulary words         %zu\n", ix.words.size());
    out += format("  lemma pairs              %zu\n", ix.lemmas.size());
    // Entry 0 of the book table is not counted as a book. The test for an empty table comes first
    // because size() is unsigned and 0 - 1 would wrap to a huge number.
    out += format("  books                    %zu\n", ix.books.empty() ? 0 : ix.books.size() - 1);
    out += format("  cross-referenced words   %zu\n", ix.xrefs.size());
    out += format("  catalog words            %zu in %zu forms, %zu one-byte codes\n",
                  ix.catalog.words.size(), forms, ix.catalog.single_byte_codes.size());
    out += format("  catalog text             %u chunks in %zu blocks, %zu topics\n",
                  ix.catalog.chunks, ix.catalog.chunk_table.size(), ix.catalog.topic_table.size());
    out += ix.faults.empty()
               ? "faults: none\n"
               : format("faults: %zu (bkidump --verify lists them)\n", ix.faults.size());
    return out;
}

std::string words_view(const Index& ix) {
    std::string out;
    for (const Word& w : ix.words) out += format("%u  ", w.number) + host(w.text) + "\n";
    return out;
}

// Finds the word by an exact comparison of code page 500 bytes, so capitals and small letters
// differ. When nothing matches, out is left as it was; otherwise its old content is replaced.
bool word_view(const Index& ix, const std::string& word, std::string& out) {
    const auto it = std::find_if(ix.words.begin(), ix.words.end(),
                                 [&](const Word& w) { return w.text == word; });
    if (it == ix.words.end()) return false;
    const uint32_t n = it->number;
    out = "word " + host(word) + format(": number %u\n", n);
    std::string lemmas, variants;
    // Each pair is read in both directions. With variant 5 and lemma 9, asking for word 5 lists 9
    // among its lemmas, and asking for word 9 lists 5 among its variants.
    for (const LemmaPair& l : ix.lemmas) {
        if (l.variant == n) lemmas += " " + word_text(ix, l.lemma) + format(" (%u)", l.lemma);
        if (l.lemma == n) variants += " " + word_text(ix, l.variant) + format(" (%u)", l.variant);
    }
    out += "  lemmas:" + (lemmas.empty() ? std::string(" none") : lemmas) + "\n";
    out += "  variants:" + (variants.empty() ? std::string(" none") : variants) + "\n";
    // Cross-references are found by word number, not by text, and the first record for the number
    // is the one shown.
    const auto x = std::find_if(ix.xrefs.begin(), ix.xrefs.end(),
                                [&](const XrefRecord& r) { return r.word == n; });
    if (x == ix.xrefs.end()) {
        out += "  no locations of its own\n";
        // Still true: the word exists in the vocabulary even though no cross-reference record
        // belongs to it.
        return true;
    }
    for (const BookLocations& b : x->books) {
        out += format("  book %u", b.book);
        const std::string d = docnum(ix, b.book);
        if (!d.empty()) out += " (" + d + ")";
        out += ": sentences" + sentence_list(b.sentences) + "\n";
    }
    return true;
}

std::string books_view(const Index& ix) {
    std::string out = "book      bttl        si        st       txt  document number\n";
    // Starts at 1 for the same reason the summary subtracts one: entry 0 is not a book. The column
    // widths below match the heading above, so change them together.
    for (size_t b = 1; b < ix.books.size(); ++b) {
        const BookBounds& k = ix.books[b];
        out +=
            format("%4zu %9u %9u %9u %9u  ", b, k.bttl, k.si, k.st, k.txt) + docnum(ix, b) + "\n";
    }
    return out;
}

std::string catalog_view(const Index& ix) {
    std::string out;
    // Starts at topic 0, unlike the book table; that topic gets no document number because
    // docnum() returns an empty string for it.
    for (size_t t = 0; t < ix.catalog.topics.size(); ++t) {
        const CatalogTopic& topic = ix.catalog.topics[t];
        out += format("topic %zu (chunk %u", t, topic.first_chunk);
        const std::string d = docnum(ix, t);
        if (!d.empty()) out += ", document number " + d;
        out += "):\n";
        for (const CatalogLine& l : topic.lines) out += "  " + host(l.text) + "\n";
    }
    return out;
}

// The JSON type keeps keys in the order they are inserted, so the order of the assignments is the
// order of the output. Word texts go through host() because the library's dump() by default throws
// on strings that are not valid UTF-8.
Json index_json(const Index& ix) {
    Json j;
    j["file_blocks"] = ix.file_blocks;
    Json header = Json::object();
    for (const Field& f : header_fields(ix.header))
        header[f.name] = f.text ? Json(host(*f.text)) : Json(f.number);
    j["header"] = header;
    Json blocks = Json::array();
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // each push_back here and below adds one object to the array. An empty section stays an empty
    // string, without the summary's "(no section)".
    for (const BlockRange& r : ix.block_map)
        blocks.push_back({{"first", r.first}, {"last", r.last}, {"section", r.section}});
    j["blocks"] = blocks;
    Json words = Json::array();
    for (const Word& w : ix.words) words.push_back({{"number", w.number}, {"text", host(w.text)}});
    j["words"] = words;
    Json lemmas = Json::array();
    // Stores both the numbers and their texts, so a reader need not search the words array; an
    // unknown number has the text "?".
    for (const LemmaPair& l : ix.lemmas)
        lemmas.push_back({{"variant", l.variant},
                          {"lemma", l.lemma},
                          {"variant_text", word_text(ix, l.variant)},
                          {"lemma_text", word_text(ix, l.lemma)}});
    j["lemmas"] = lemmas;
    Json books = Json::array();
    // Includes entry 0, unlike books_view(), so a position in this array equals the book number.
    for (size_t b = 0; b < ix.books.size(); ++b) {
        const BookBounds& k = ix.books[b];
        books.push_back(
            {{"book", b}, {"bttl", k.bttl}, {"si", k.si}, {"st", k.st}, {"txt", k.txt}});
    }
    j["books"] = books;
    Json xrefs = Json::array();
    for (const XrefRecord& r : ix.xrefs) {
        // Nested per word: each record holds its books, and each book its list of sentence
        // numbers.
        Json in = Json::array();
        for (const BookLocations& b : r.books)
            in.push_back({{"book", b.book}, {"sentences", b.sentences}});
        xrefs.push_back({{"word", r.word},
                         {"text", word_text(ix, r.word)},
                         {"block", r.block},
                         {"offset", r.offset},
                         {"books", in}});
    }
    j["xrefs"] = xrefs;
    const Catalog& c = ix.catalog;
    Json cat;
    cat["code1"] = c.code1;
    cat["single_byte_codes"] = c.single_byte_codes;
    Json cwords = Json::array();
    // The normal number is kept beside each word so that case variants can be traced back to their
    // form.
    for (const CatalogWord& w : c.words)
        cwords.push_back({{"number", w.number}, {"text", host(w.text)}, {"normal", w.normal}});
    cat["words"] = cwords;
    cat["chunks"] = c.chunks;
    cat["chunk_table"] = c.chunk_table;
    cat["topic_table"] = c.topic_table;
    cat["docnum_table"] = c.docnum_table;
    Json topics = Json::array();
    for (size_t t = 0; t < c.topics.size(); ++t) {
        const CatalogTopic& topic = c.topics[t];
        Json lines = Json::array();
        // Keeps the codes of a line next to its converted text, so the two can be compared.
        for (const CatalogLine& l : topic.lines)
            lines.push_back({{"codes", l.codes}, {"text", host(l.text)}});
        topics.push_back({{"topic", t},
                          {"first_chunk", topic.first_chunk},
                          {"docnum", docnum(ix, t)},
                          {"lines", lines}});
    }
    cat["topics"] = topics;
    j["catalog"] = cat;
    j["faults"] = ix.faults;
    return j;
}

}  // namespace indexread
