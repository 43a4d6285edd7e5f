// taviq-serve's addresses, the catalog, the book list and the suggestions
// (site.h); the search and context answers are in search_pages.cpp.
#include "serve/site.h"

#include <nlohmann/json.hpp>

#include "indexread/code_page_500.h"
#include "platform/file_search.h"
#include "serve/html_page.h"
#include "serve/site_parts.h"

namespace serve {

Site::Site(const std::string& index_file, const search::BookSources& sources)
    : index_(std::make_unique<search::SearchIndex>(index_file, sources)) {
    // The same file again, for the reads outside the lock; the search index
    // has just read and checked it, so a fault here is a file that changed
    // in between.
    std::string why;
    auto file = indexread::FileBlocks::open(platform::find_existing_case(index_file), why);
    if (!file) throw search::IndexError("cannot read " + index_file + ": " + why);
    blocks_ = std::make_unique<LockedBlocks>(std::move(file));
    try {
        tables_ = indexread::read_index_tables(*blocks_);
    } catch (const std::exception& e) {
        throw search::IndexError("cannot read " + index_file + ": " + e.what());
    }
    if (!tables_.faults.empty())
        throw search::IndexError(index_file + " is damaged: " + tables_.faults.front());
    lookup_ = std::make_unique<indexread::IndexLookup>(*blocks_, tables_);
}

Site::~Site() = default;

Reply Site::handle(const Request& r) {
    try {
        return route(r);
    } catch (const search::IndexError& e) {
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
    const uint32_t only = book_parameter(r, books());
    if (only) {
        f.book = only;
        f.book_label = index_->book(only)->docnum;
    }
    std::string body = "<h1>Search " + escape_html(index_->name()) + "</h1>\n<p>" +
                       std::to_string(books()) +
                       " books are indexed (<a href=\"/catalog\">the catalog</a>).</p>\n" +
                       query_help();
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

namespace {

// The subjects of a book: its CSUBJECT records.
std::vector<std::string> subjects_of(const search::IndexedBook& b) {
    std::vector<std::string> out;
    for (const std::string& rec : b.records) {
        if (rec.rfind("CSUBJECT", 0) != 0) continue;
        std::string v = rec.substr(8);
        const size_t start = v.find_first_not_of(" =");
        out.push_back(start == std::string::npos ? std::string() : v.substr(start));
    }
    return out;
}

struct SentenceCounts {
    uint32_t titles = 0, si = 0, st = 0, text = 0;
    uint32_t total() const { return text + titles + si + st; }
};

SentenceCounts counts_of(const search::Bounds& b) {
    return {b.bttl, b.si - b.bttl, b.st - b.si, b.txt - b.st};
}

}  // namespace

Reply Site::catalog_page() {
    std::string rows;
    for (const search::IndexedBook& b : index_->books()) {
        const SentenceCounts c = counts_of(index_->bounds(b.number));
        std::string subjects;
        for (const std::string& s : subjects_of(b))
            subjects += (subjects.empty() ? "" : ", ") + escape_html(s);
        rows += "<tr id=\"book-" + std::to_string(b.number) + "\"><td>" + std::to_string(b.number) +
                "</td><td class=\"title\">" + escape_html(b.title) + "</td><td>" +
                escape_html(b.subtitle) + "</td><td>" + escape_html(b.author) + "</td><td>" +
                subjects + "</td><td>" + escape_html(b.docnum) + "</td><td>" +
                escape_html(b.file_name()) + "</td><td>" + std::to_string(c.text) + " text, " +
                std::to_string(c.titles) + " title, " + std::to_string(c.si) + " SI, " +
                std::to_string(c.st) + " ST</td><td><a href=\"/?book=" +
                std::to_string(b.number) + "\">search in this book</a></td></tr>\n";
    }
    Frame f;
    f.title = "Catalog of " + index_->name();
    const std::string body =
        "<h1>Catalog of " + escape_html(index_->name()) + "</h1>\n<p>" +
        std::to_string(books()) +
        " books.</p>\n<table class=\"catalog\">\n<thead><tr><th>#</th><th>title</th>"
        "<th>subtitle</th><th>author</th><th>subjects</th><th>document number</th>"
        "<th>file</th><th>sentences</th><th></th></tr></thead>\n<tbody>\n" +
        rows + "</tbody>\n</table>\n";
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

Reply Site::books_json() {
    Json books = Json::array();
    for (const search::IndexedBook& b : index_->books()) {
        const SentenceCounts c = counts_of(index_->bounds(b.number));
        books.push_back({{"book", b.number},
                         {"file", b.file_name()},
                         {"docnum", b.docnum},
                         {"title", b.title},
                         {"subtitle", b.subtitle},
                         {"author", b.author},
                         {"subjects", subjects_of(b)},
                         {"sentences",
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
    if (!typed.empty() && typed.size() <= 63 * 4 && indexread::utf8_to_cp500(typed, key)) {
        for (char& c : key) c = static_cast<char>(indexread::cp500_lower(static_cast<uint8_t>(c)));
        for (const indexread::Word& w : lookup_->words_with_prefix(key, kMaxSuggestions))
            words.push_back(indexread::cp500_to_utf8(w.text));
    }
    return json_reply(200, Json{{"prefix", typed}, {"words", words}});
}

}  // namespace serve
