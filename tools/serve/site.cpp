// taviq-serve's addresses, the catalog, the book list and the suggestions
// (site.h); the search and context answers are in search_pages.cpp.
#include "serve/site.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "indexread/code_page_500.h"
#include "platform/file_search.h"
#include "search/book_sentences.h"
#include "serve/cached_search.h"
#include "serve/html_page.h"
#include "serve/site_parts.h"

namespace serve {

// Answers requests from one index opened twice: index_ is made and dropped on the book thread,
// while blocks_, tables_ and lookup_ serve the suggestions without waiting for it. A request
// enters at handle, which turns exceptions into error replies, and route picks the answer by
// comparing the whole path. The catalog page and the JSON book list draw on the same subjects_,
// filled on the book thread when first asked for and kept from then on.
Site::Site(const std::string& index_file, const search::BookSources& sources,
           std::chrono::milliseconds count_budget)
    : index_(books_.run(
          [&] { return std::make_unique<search::SearchIndex>(index_file, sources); })),
      count_budget_(count_budget) {
    try {
        open_shared_reads(index_file);
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the index is
        // dropped here on the thread that made it. Left to the member's own destruction, it would
        // end on the calling thread.
        books_.run([this] { index_.reset(); });
        throw;
    }
}

void Site::open_shared_reads(const std::string& index_file) {
    // The same file again, for the reads outside the lock; the search index
    // has just read and checked it, so a fault here is a file that changed
    // in between.
    std::string why;
    auto file = indexread::FileBlocks::open(platform::find_existing_case(index_file), why);
    if (!file) throw search::IndexError("cannot read " + index_file + ": " + why);
    blocks_ = std::make_unique<LockedBlocks>(std::move(file));
    try {
        // The tables can fail in two ways: by an exception, which gets the file name added here,
        // or by a list of faults in a finished result, which is tested next and reported by its
        // first entry.
        tables_ = indexread::read_index_tables(*blocks_);
    } catch (const std::exception& e) {
        throw search::IndexError("cannot read " + index_file + ": " + e.what());
    }
    if (!tables_.faults.empty())
        throw search::IndexError(index_file + " is damaged: " + tables_.faults.front());
    // The lookup is built on *blocks_ and tables_, so it comes last here, and the three members
    // are declared in the same order so that the lookup is destroyed first.
    lookup_ = std::make_unique<indexread::IndexLookup>(*blocks_, tables_);
}

Site::~Site() {
    // Both members are emptied on the book thread because their own destructors run later on the
    // calling thread and must then find nothing left to end.
    books_.run([this] {
        searches_.clear();
        index_.reset();
    });
}

Reply Site::handle(const Request& r) {
    try {
        return route(r);
    } catch (const search::IndexError& e) {
        // rfind with start 0 can match only at the beginning, so this is a prefix test: a fault
        // under /api/books is answered in JSON, one under /catalog as a page.
        return error_reply(500, std::string("The index cannot be read: ") + e.what(),
                           r.path.rfind("/api/", 0) == 0);
    } catch (const indexread::DamagedIndex& e) {
        return error_reply(500, std::string("The index is damaged: ") + e.what(),
                           r.path.rfind("/api/", 0) == 0);
    } catch (const std::exception& e) {
        return error_reply(500, std::string("Internal error: ") + e.what(),
                           r.path.rfind("/api/", 0) == 0);
    }
}

Reply Site::route(const Request& r) {
    // The root address has two uses: with a q parameter it is the search page, without one the
    // home page. The other addresses must match exactly, so /catalog/ with a closing slash ends at
    // the 404 below.
    if (r.path == "/") return r.has("q") ? search_answer(r, false) : home_page(r);
    if (r.path == "/context") return context_answer(r, false);
    if (r.path == "/catalog") return catalog_page();
    if (r.path == "/api/search") return search_answer(r, true);
    if (r.path == "/api/context") return context_answer(r, true);
    if (r.path == "/api/books") return books_json();
    if (r.path == "/api/suggest") return suggest_json(r);
    if (r.path == "/static/style.css") {
        Reply css{200, "text/css; charset=utf-8", style_sheet(), true};
        return css;
    }
    if (r.path == "/static/suggest.js") {
        Reply js{200, "text/javascript; charset=utf-8", suggest_script(), true};
        return js;
    }
    return error_reply(404, "There is no page " + r.path + " here.", r.path.rfind("/api/", 0) == 0);
}

Reply Site::home_page(const Request& r) {
    Frame f;
    f.title = "Search " + index_->name();
    // A missing, malformed or out-of-range book number comes back as 0 and gives the plain home
    // page, not an error. The catalog's "search in this book" links arrive here with a valid one.
    const uint32_t only = book_parameter(r, books());
    if (only) {
        f.book = only;
        f.book_label = index_->book(only)->docnum;
    }
    std::string body =
        "<h1>Search " + escape_html(index_->name()) + "</h1>\n<p>" + std::to_string(books()) +
        " books are indexed (<a href=\"/catalog\">the catalog</a>).</p>\n" + query_help();
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

namespace {

// The title sentences of the active book: numbers 3, 6, ... bttl (one
// delimiter step apart, sentences/sentence_walk.h), the texts of its CTITLE=,
// CSTITLE= and CSUBJECT lines in the order the book holds them.
std::vector<std::string> title_texts(const search::Bounds& bounds) {
    std::vector<uint32_t> numbers;
    // With bttl = 9 the numbers are 3, 6 and 9. With bttl below 3 the list stays empty and the
    // book is not walked at all.
    for (uint32_t n = 3; n <= bounds.bttl; n += 3) numbers.push_back(n);
    std::vector<std::string> out;
    if (numbers.empty()) return out;
    search::SentenceWalkRequest r;
    r.bounds = bounds;
    r.wanted = &numbers;
    // The list of wanted numbers already makes the choice, so the match accepts whatever sentence
    // it is handed.
    r.match = [](search::SentenceView&, std::vector<bool>&) { return true; };
    r.found = [&](search::Sentence&& s) {
        // Only the text is moved out of the sentence; its span is still read on the next line to
        // decide whether to go on.
        if (s.category == search::Category::Title) out.push_back(std::move(s.text));
        return s.span.last < bounds.bttl;  // the walk ends after the last title
    };
    search::walk_sentences(r);
    return out;
}

// A book's subjects: its title sentences less one of its title and one of
// its subtitle.
std::vector<std::string> subjects_from(const search::IndexedBook& b,
                                       std::vector<std::string> titles) {
    // Each pass removes at most one equal entry, so a subject worded like the title survives:
    // titles Tea, Tea, Leaves with title Tea and no subtitle leave Tea, Leaves.
    for (const std::string* t : {&b.title, &b.subtitle}) {
        const auto at = std::find(titles.begin(), titles.end(), *t);
        if (!t->empty() && at != titles.end()) titles.erase(at);
    }
    return titles;
}

// The index's sentence counters of a book (its book table entry), by
// category: numbers, which leave a gap at every sentence delimiter.
struct SentenceCounts {
    uint32_t titles = 0, si = 0, st = 0, text = 0;
    uint32_t total() const { return text + titles + si + st; }
};

SentenceCounts counts_of(const search::Bounds& b) {
    // The bounds are running ends, so each count is the distance from the one before: bttl 9, si
    // 15, st 15, txt 315 give 9 titles, 6 SI, 0 ST and 300 text, total 315. The order follows the
    // struct's fields, and the bounds must not decrease, since the subtraction is unsigned.
    return {b.bttl, b.si - b.bttl, b.st - b.si, b.txt - b.st};
}

}  // namespace

const std::vector<std::vector<std::string>>& Site::subjects() {
    // The return type is spelled out because a lambda would otherwise return a copy of the lists.
    // The reference is used after the book thread has moved on, which holds only while subjects_
    // stays unchanged once it is filled.
    return books_.run([this]() -> const std::vector<std::vector<std::string>>& {
        return read_subjects();
    });
}

const std::vector<std::vector<std::string>>& Site::read_subjects() {
    // The flag is tested on the book thread, where calls run one after another, so two early
    // requests cannot both start reading the books.
    if (subjects_read_) return subjects_;
    for (const search::IndexedBook& b : index_->books()) {
        std::vector<std::string> titles;
        std::string why;
        const std::string file = index_->file_of(b.number, why);
        const search::Bounds bounds = index_->bounds(b.number);
        if (!file.empty())
            index_->library().with_book(
                file, b.datetime, [&] { titles = title_texts(bounds); }, why);
        // A book whose file was not found still adds an entry, an empty one. Callers index this
        // list with b.number - 1, and a skipped book would shift the subjects of those after it.
        subjects_.push_back(subjects_from(b, std::move(titles)));
    }
    subjects_read_ = true;
    return subjects_;
}

Reply Site::catalog_page() {
    // The first request for the catalog or the book list waits here while every book's titles are
    // read; later ones get the kept lists.
    const auto& subjects_of_books = subjects();
    std::string rows;
    for (const search::IndexedBook& b : index_->books()) {
        const SentenceCounts c = counts_of(index_->bounds(b.number));
        std::string subjects;
        for (const std::string& s : subjects_of_books[b.number - 1])
            subjects += (subjects.empty() ? "" : ", ") + escape_html(s);
        rows += "<tr id=\"book-" + std::to_string(b.number) + "\"><td>" + std::to_string(b.number) +
                "</td><td class=\"title\">" + escape_html(b.title) + "</td><td>" +
                escape_html(b.subtitle) + "</td><td>" + escape_html(b.author) + "</td><td>" +
                subjects + "</td><td>" + escape_html(b.docnum) + "</td><td>" +
                escape_html(b.file_name()) + "</td><td>" + std::to_string(c.total()) + " (" +
                std::to_string(c.titles) + " title, " + std::to_string(c.si) + " SI, " +
                std::to_string(c.st) + " ST, " + std::to_string(c.text) +
                " text)</td><td><a href=\"/?book=" + std::to_string(b.number) +
                "\">search in this book</a></td></tr>\n";
    }
    Frame f;
    f.title = "Catalog of " + index_->name();
    const std::string body =
        "<h1>Catalog of " + escape_html(index_->name()) + "</h1>\n<p>" + std::to_string(books()) +
        " books.</p>\n<table class=\"catalog\">\n<thead><tr><th>#</th><th>title</th>"
        "<th>subtitle</th><th>author</th><th>subjects</th><th>document number</th>"
        "<th>file</th><th>sentence numbers</th><th></th></tr></thead>\n<tbody>\n" +
        rows + "</tbody>\n</table>\n";
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

Reply Site::books_json() {
    const auto& subjects_of_books = subjects();
    // Starting from an explicit array makes an index without books answer [] where a default Json
    // value would print null.
    Json books = Json::array();
    for (const search::IndexedBook& b : index_->books()) {
        const SentenceCounts c = counts_of(index_->bounds(b.number));
        books.push_back({{"book", b.number},
                         {"file", b.file_name()},
                         {"docnum", b.docnum},
                         {"title", b.title},
                         {"subtitle", b.subtitle},
                         {"author", b.author},
                         {"subjects", subjects_of_books[b.number - 1]},
                         {"sentence_numbers",
                          {{"titles", c.titles},
                           {"si", c.si},
                           {"st", c.st},
                           {"text", c.text},
                           {"total", c.total()}}}});
    }
    return json_reply(200, Json{{"index", index_->name()}, {"books", books}});
}

Reply Site::suggest_json(const Request& r) {
    const std::string typed = r.param("q");
    Json words = Json::array();
    std::string key;
    // The length is tested before the conversion. Empty text, text over 252 bytes or text that
    // code page 500 cannot hold gives an empty word list with status 200, not an error.
    if (!typed.empty() && typed.size() <= 63 * 4 && indexread::utf8_to_cp500(typed, key)) {
        // Lowercasing works on code page 500 bytes, so it follows the conversion. The cast to
        // uint8_t keeps bytes above 127 from turning negative where char is signed.
        for (char& c : key) c = static_cast<char>(indexread::cp500_lower(static_cast<uint8_t>(c)));
        for (const indexread::Word& w : lookup_->words_with_prefix(key, kMaxSuggestions))
            words.push_back(indexread::cp500_to_utf8(w.text));
    }
    return json_reply(200, Json{{"prefix", typed}, {"words", words}});
}

}  // namespace serve
