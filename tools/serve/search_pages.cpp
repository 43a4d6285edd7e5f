// The search and context answers of taviq-serve, as pages and as JSON
// (site.h).  A search counts the matching sentences of every book that may
// hold one (from the index where it can), orders the books, and makes text
// only of the sentences of the page asked for.
#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "search/evaluation.h"
#include "search/query.h"
#include "search/result_json.h"
#include "search/results.h"
#include "serve/cached_search.h"
#include "serve/html_page.h"
#include "serve/site.h"
#include "serve/site_parts.h"

namespace serve {

// A search request, read from its parameters.
struct Site::Search {
    std::string q;
    bool lemma = false;
    bool by_hits = false;  // sort=hits: books with most matching sentences first
    // Counted from 1: the offset of the page's first hit is taken from page - 1, so a 0 here would
    // wrap round.
    uint64_t page = 1;
    uint32_t book = 0;  // only this book, or 0
};

namespace {

using search::BookHits;
using search::BookState;
using search::Detail;
using search::Sentence;

// Characters (code points) of a UTF-8 text before byte `at`.
size_t characters_before(const std::string& s, size_t at) {
    // A UTF-8 continuation byte has the form 10xxxxxx, so counting the bytes that are not of that
    // form counts characters. For "né" and at = 3 the bytes n and the first of é count, which
    // gives 2. An `at` past the end counts the whole text.
    size_t n = 0;
    for (size_t i = 0; i < at && i < s.size(); ++i)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// The text of a sentence in HTML, its marked words in <mark>.
std::string marked_html(const Sentence& s) {
    std::string out;
    // End of the text already written, as a byte offset into the unescaped text; the words must
    // come in rising order to be marked.
    size_t at = 0;
    for (const search::SentenceWord& w : s.words) {
        // A word that starts before `at` would repeat text already written, and one that ends past
        // the text would mark bytes that are not there; both are passed over and their text comes
        // out unmarked.
        if (!w.marked || w.begin < at || w.end > s.text.size()) continue;
        // Each piece is cut from the raw text and escaped afterwards, because escaping lengthens
        // the text and would shift the words' offsets.
        out += escape_html(s.text.substr(at, w.begin - at)) + "<mark>" +
               escape_html(s.text.substr(w.begin, w.end - w.begin)) + "</mark>";
        at = w.end;
    }
    return out + escape_html(s.text.substr(std::min(at, s.text.size())));
}

// The query string that repeats a search (for links).
std::string search_query(const std::string& q, bool lemma, bool by_hits, uint32_t book) {
    // The parts are joined with a bare &, so callers pass the whole string through escape_html
    // before it goes into a link. Settings at their default are left out: a plain search for "cat"
    // in all books gives just q=cat.
    std::string out = "q=" + url_encode(q);
    if (lemma) out += "&lemma=1";
    if (by_hits) out += "&sort=hits";
    if (book) out += "&book=" + std::to_string(book);
    return out;
}

// One book's part of a result: its count, and the sentences shown.
struct BookResult {
    uint32_t book = 0;
    uint64_t count = 0;
    // Decides which list the book joins in search_answer: Unreadable books are reported apart and
    // their counts stay out of the total.
    BookState state = BookState::FromIndex;
    std::string why;
    // Stays empty when the book's hits all fall on other pages; the book is still listed with its
    // count.
    std::vector<Sentence> shown;
};

// Only 1 takes the singular, so 0 gives the `many` form.
std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `books` is the number of books with a readable match, not of those counted. While counting goes
// on, a total of 0 must not be worded as a final answer, and any other total is only a lower
// bound.
std::string summary_text(uint64_t total, size_t books, bool complete) {
    if (total == 0) return complete ? "No sentence holds the query." : "No match found so far.";
    return std::string(complete ? "" : "At least ") +
           plural(total, "matching sentence", "matching sentences") + " in " +
           plural(books, "book", "books") + ".";
}

// Returns finished HTML: every field of the book is escaped here, so callers must not escape it
// again. A book without a title is headed by its file name.
std::string book_heading(const search::IndexedBook& b) {
    std::string meta = escape_html(b.docnum);
    if (!b.author.empty()) meta += " &middot; " + escape_html(b.author);
    meta += " &middot; " + escape_html(b.file_name());
    return "<h2>" + escape_html(b.title.empty() ? b.file_name() : b.title) +
           "</h2>\n<div class=\"meta\">" + meta + "</div>\n";
}

// A link to a hit's context page; `again` repeats the search.
std::string context_link(uint32_t book, const search::Span& span, const std::string& again,
                         uint64_t page) {
    // The result is already escaped for an href, while `again` must come in unescaped, or its &
    // signs would be escaped twice. Page 1 is left out, as the context page takes a missing page=
    // for 1.
    return "/context?book=" + std::to_string(book) + "&amp;first=" + std::to_string(span.first) +
           "&amp;last=" + std::to_string(span.last) + "&amp;" + escape_html(again) +
           (page > 1 ? "&amp;page=" + std::to_string(page) : "");
}

// Builds one book's section from counts and sentences gathered beforehand, so it reads no book
// text itself. `again` is handed on to context_link for every hit and must name no book=, since
// that link puts in its own.
std::string book_html(const search::SearchIndex& index, const BookResult& br,
                      const std::string& again, uint64_t page) {
    // The pointer is used unchecked: br.book must be a number the index knows.
    const search::IndexedBook& b = *index.book(br.book);
    std::string html = "<section class=\"book\" data-book=\"" + std::to_string(br.book) + "\">\n" +
                       book_heading(b) + "<div class=\"count\">" +
                       plural(br.count, "matching sentence", "matching sentences") + "</div>\n";
    if (!br.why.empty())
        html += "<p class=\"note\">This book cannot be read now: " + escape_html(br.why) + "</p>\n";
    if (!br.shown.empty()) {
        html += "<ol class=\"hits\">\n";
        for (const Sentence& s : br.shown)
            html += "<li class=\"hit-line\" data-sentence=\"" + std::to_string(s.number()) +
                    "\"><a class=\"sentence-number\" href=\"" +
                    context_link(br.book, s.span, again, page) + "\">" +
                    search::category_name(s.category) + " " + std::to_string(s.number()) +
                    "</a> <span class=\"text\">" + marked_html(s) + "</span></li>\n";
        html += "</ol>\n";
    }
    return html + "</section>\n";
}

// `lost` is the sum of the counts in `unreadable`, added up by the caller. With no such book the
// result is empty and the page gets no note.
std::string unreadable_html(const search::SearchIndex& index,
                            const std::vector<BookResult>& unreadable, uint64_t lost) {
    if (unreadable.empty()) return {};
    std::string html = "<div class=\"note\" id=\"unreadable\"><p>" +
                       plural(lost, "matching sentence", "matching sentences") + " in " +
                       plural(unreadable.size(), "book", "books") +
                       " that could not be read are not shown:</p>\n<ul>\n";
    for (const BookResult& br : unreadable) {
        const search::IndexedBook& b = *index.book(br.book);
        html += "<li>" + escape_html(b.file_name()) + " (" + escape_html(b.docnum) +
                "): " + escape_html(br.why) + " &mdash; " +
                plural(br.count, "sentence", "sentences") + "</li>\n";
    }
    return html + "</ul></div>\n";
}

// Links to the neighbouring pages and a window of ten numbers around the current one. `pages` may
// be an estimate while counting goes on; the links stop at the last page search_answer accepts,
// though the text still gives the full number.
std::string pages_html(const std::string& again, uint64_t page, uint64_t pages) {
    if (pages <= 1) return {};
    // The highest page whose offset (page - 1) * kHitsPerPage does not pass kMaxHitOffset. With a
    // limit of 1000 and 20 hits a page it would be 1000 / 20 + 1 = 51, whose offset is exactly
    // 1000.
    const uint64_t last = std::min<uint64_t>(pages, kMaxHitOffset / kHitsPerPage + 1);
    auto link = [&](uint64_t p, const std::string& label, const char* rel) {
        return "<a rel=\"" + std::string(rel) + "\" href=\"/?" + escape_html(again) +
               "&amp;page=" + std::to_string(p) + "\">" + label + "</a>";
    };
    std::string html = "<nav class=\"pages\">";
    if (page > 1) html += link(page - 1, "previous", "prev");
    // Page 8 starts the window at 3 and shows 3 to 12; up to page 6 it starts at 1. The test also
    // keeps the unsigned subtraction from wrapping on low pages.
    const uint64_t from = page > 5 ? page - 5 : 1;
    for (uint64_t p = from; p <= last && p < from + 10; ++p)
        html +=
            p == page ? "<span>" + std::to_string(p) + "</span>" : link(p, std::to_string(p), "");
    if (page < last) html += link(page + 1, "next", "next");
    return html + " <span>page " + std::to_string(page) + " of " + std::to_string(pages) +
           "</span></nav>\n";
}

}  // namespace

// Finds or makes the cache entry of a search. searches_ is changed here without a lock, so calls
// belong inside a books_.run job, as in search_answer. The reference holds only until later calls
// push the entry out, so nothing may keep it beyond the job.
CachedSearch& Site::cached_search(const search::QueryNode& tree, bool lemma, bool by_hits) {
    // The key is made from the parsed tree, not the typed text, so spellings that are described
    // alike share one entry. The lemma setting and the order belong to it because the query and
    // the results are built with them.
    const std::string key =
        search::describe(tree) + (lemma ? " lemma" : "") + (by_hits ? " hits" : " book");
    for (auto it = searches_.begin(); it != searches_.end(); ++it)
        if ((*it)->key == key) {
            // splice relinks the list node without copying or moving the entry, so its counts stay
            // as they are.
            searches_.splice(searches_.begin(), searches_, it);  // the most recent first
            return *searches_.front();
        }
    auto c = std::make_unique<CachedSearch>();
    c->key = key;
    // The query comes first: the results are made from it, and the entry owns both so that they
    // live equally long.
    c->query = std::make_unique<search::Query>(*index_, tree, search::QueryOptions{lemma});
    c->results = std::make_unique<search::Results>(
        *c->query, by_hits ? search::Order::Hits : search::Order::Book);
    searches_.push_front(std::move(c));
    // One entry is added at a time, so dropping one is enough to keep the limit. The back of the
    // list is the entry unused for longest.
    if (searches_.size() > kCachedSearches) searches_.pop_back();
    return *searches_.front();
}

// Checks every parameter and parses the query before it asks for the book thread, so a bad request
// takes none of that thread's time. The job then copies what it finds into locals, from which
// either the JSON or the page is built outside it.
Reply Site::search_answer(const Request& r, bool json) {
    Search s;
    s.q = r.param("q");
    // Tested first, and unlike the later errors this reply is not given the query text.
    if (s.q.size() > search::kMaxQueryLength)
        return error_reply(400,
                           "The query is too long: at most " +
                               std::to_string(search::kMaxQueryLength) + " bytes are taken.",
                           json);
    s.lemma = flag_parameter(r, "lemma");
    s.by_hits = r.param("sort") == "hits";
    if (r.has("page")) {
        const auto p = whole_number(r.param("page"));
        // Page 0 is refused here, since the offset below subtracts 1 from an unsigned number.
        if (!p || *p == 0) return error_reply(400, "page= takes a page number from 1.", json, s.q);
        s.page = *p;
    }
    // An empty book= counts as not given, so it searches all books instead of giving an error.
    if (r.has("book") && !r.param("book").empty()) {
        s.book = book_parameter(r, books());
        if (!s.book)
            return error_reply(
                400, "book= takes a book number from 1 to " + std::to_string(books()) + ".", json,
                s.q);
    }
    // True for an empty query as well as for one of blanks only.
    if (s.q.find_first_not_of(" \t\r\n") == std::string::npos)
        return error_reply(400, "Type a word to search for.", json, s.q);
    const uint64_t offset = (s.page - 1) * kHitsPerPage;
    // A huge page number can make the product wrap to a small offset that would pass the second
    // test, so the page number itself is limited too.
    if (s.page > kMaxHitOffset || offset > kMaxHitOffset)
        return error_reply(400,
                           "Pages beyond hit " + std::to_string(kMaxHitOffset) +
                               " are not shown: narrow the query, or search one book.",
                           json, s.q);
    search::QueryNode tree;
    try {
        tree = search::parse_query(s.q);
    } catch (const search::QueryError& e) {
        // The error's offset counts bytes from 0, but the reader is told a character counted from
        // 1. In "né (" the bracket is at byte 4 with three characters before it, so the message
        // says character 4.
        return error_reply(400,
                           std::string("The query cannot be read: ") + e.what() +
                               " (at character " +
                               std::to_string(characters_before(s.q, e.offset) + 1) + ").",
                           json, s.q);
    }

    // On the book thread: the query's entry of the cache, this page's
    // sentences, then more counts while the budget lasts.
    std::vector<BookResult> results, unreadable;
    std::vector<std::string> notes;
    size_t counted = 0, candidates = 0;
    // The job writes to the locals above by reference and they are read straight after, so this
    // relies on run() returning only when the job is done. Values are copied out of the cache
    // entry, since another request may drop it later.
    books_.run([&] {
        CachedSearch& c = cached_search(tree, s.lemma, s.by_hits);
        notes = c.query->notes();
        const auto started = std::chrono::steady_clock::now();
        search::Page p;
        if (s.book) {
            // One book: its own hits offset .. offset + kHitsPerPage - 1,
            // made text alone (a book the query cannot be in counts 0).
            const BookHits& n = c.results->count(s.book);
            // A page past the book's last hit, or a book that cannot be read, skips the evaluation
            // and leaves the page without sentences.
            if (n.count > offset && n.state != BookState::Unreadable) {
                // The evaluation gives spans from the start of the book, so it is asked for all up
                // to the end of this page and the earlier ones are cut off. With 10 hits a page,
                // page 3 asks for 30 and drops the first 20. The min() keeps the start inside the
                // list if fewer come back.
                const BookHits h = c.query->evaluate(s.book, Detail::Spans, offset + kHitsPerPage);
                const std::vector<search::Span> spans(
                    h.spans.begin() + static_cast<long>(std::min<uint64_t>(offset, h.spans.size())),
                    h.spans.end());
                std::vector<Sentence> texts;
                std::string why;
                c.query->read_sentences(s.book, spans, 0, texts, why);
                for (Sentence& t : texts) p.hits.push_back({s.book, std::move(t)});
            }
        } else {
            if (s.by_hits) {
                c.results->books();  // the order needs every count
                c.complete = true;
            }
            // The page's sentences come before further counting, so that the budget is spent on
            // counts only after the answer itself is ready.
            p = c.results->page(offset, kHitsPerPage);
            // At least one book more each request (count_more), so that the
            // counts come to an end however long the pages take.
            if (!c.complete) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                // The time already used is taken off the budget: of 300 ms with 120 spent, 180
                // remain, and with 400 spent the wait is cut to 0 instead of going negative. The
                // flag stays in the cache entry, so once counting is finished later requests skip
                // this step.
                c.complete = c.results->count_more(
                    std::max(count_budget_ - spent, std::chrono::milliseconds(0)));
            }
        }
        for (const uint32_t b : s.book ? std::vector<uint32_t>{s.book} : c.order(s.by_hits)) {
            // Books not counted yet give null and are left out; they may appear when the search is
            // repeated. Readable books with a count of 0 are dropped as well.
            const BookHits* h = c.results->count_if_made(b);
            if (!h) continue;
            BookResult br{b, h->count, h->state, h->why, {}};
            if (h->state == BookState::Unreadable)
                unreadable.push_back(std::move(br));
            else if (h->count > 0)
                results.push_back(std::move(br));
        }
        // Hands each sentence to its book's entry; hits of one book keep the order they have in
        // the page.
        for (search::Hit& hit : p.hits)
            for (BookResult& br : results)
                if (br.book == hit.book) br.shown.push_back(std::move(hit.sentence));
        if (s.book) {
            // The one book asked for has been counted in full, so the result is complete by the
            // comparison below.
            counted = candidates = 1;
        } else {
            counted = c.counted_books();
            candidates = c.query->candidate_books().size();
        }
    });
    uint64_t total = 0, lost = 0;
    for (const BookResult& br : results) total += br.count;
    for (const BookResult& br : unreadable) lost += br.count;
    const bool complete = counted == candidates;
    // Division rounded up: with 10 hits a page, 21 hits give (21 + 9) / 10 = 3 pages, and 0 hits
    // give 0.
    const uint64_t pages = (total + kHitsPerPage - 1) / kHitsPerPage;

    if (json) {
        // "books" takes every book with matches counted so far, while "hits" is one flat list of
        // this page's sentences only; the two are joined by the book.
        Json hits = Json::array(), books_json = Json::array(), lost_json = Json::array();
        for (const BookResult& br : results) {
            const search::IndexedBook& ib = *index_->book(br.book);
            books_json.push_back({{"book", br.book},
                                  {"file", ib.file_name()},
                                  {"docnum", ib.docnum},
                                  {"title", ib.title},
                                  {"author", ib.author},
                                  {"count", br.count}});
            for (const Sentence& sent : br.shown)
                hits.push_back(search::hit_json(*index_, br.book, sent));
        }
        for (const BookResult& br : unreadable) {
            const search::IndexedBook& ib = *index_->book(br.book);
            lost_json.push_back({{"book", br.book},
                                 {"file", ib.file_name()},
                                 {"docnum", ib.docnum},
                                 {"count", br.count},
                                 {"why", br.why}});
        }
        // While "complete" is false, "total" and "pages" are lower bounds that can grow when the
        // same request is repeated.
        return json_reply(200, Json{{"query", s.q},
                                    {"lemma", s.lemma},
                                    {"sort", s.by_hits ? "hits" : "book"},
                                    {"page", s.page},
                                    {"per_page", kHitsPerPage},
                                    {"pages", pages},
                                    {"total", total},
                                    {"complete", complete},
                                    {"books_counted", counted},
                                    {"books_to_count", candidates},
                                    {"books", books_json},
                                    {"hits", hits},
                                    {"unreadable", lost_json},
                                    {"notes", notes}});
    }
    Frame f;
    f.title = s.q + " - search";
    f.query = s.q;
    f.lemma = s.lemma;
    f.sort = s.by_hits ? "hits" : "book";
    if (s.book) {
        f.book = s.book;
        f.book_label = index_->book(s.book)->docnum;
    }
    const std::string again = search_query(s.q, s.lemma, s.by_hits, s.book);
    // Context links repeat the search without its book= (theirs names the
    // hit's book) and say in "only" that it was limited to one.
    const std::string for_context = search_query(s.q, s.lemma, s.by_hits, 0) +
                                    (s.book ? "&only=" + std::to_string(s.book) : "");
    std::string body = "<h1>Results</h1>\n";
    for (const std::string& n : notes) body += "<p class=\"note\">" + escape_html(n) + "</p>\n";
    body += unreadable_html(*index_, unreadable, lost);
    body += "<p class=\"summary\" id=\"summary\">" + summary_text(total, results.size(), complete) +
            "</p>\n";
    // The link repeats this very request. As long as the search is still in the cache, its counts
    // go on from where they stopped.
    if (!complete)
        body +=
            "<p class=\"note\" id=\"counting\">Counted in " + std::to_string(counted) + " of the " +
            std::to_string(candidates) +
            " books that may hold the query so far: the totals are at least these. <a href=\"/?" +
            escape_html(again) + (s.page > 1 ? "&amp;page=" + std::to_string(s.page) : "") +
            "\">Count further</a>.</p>\n";
    for (const BookResult& br : results) body += book_html(*index_, br, for_context, s.page);
    // While counts are missing, one page beyond the current one is always allowed for: on page 3
    // of 3 known pages this gives 4, so a next link appears although its hits are not counted yet.
    // pages_html still applies the offset limit.
    body += pages_html(again, s.page, complete ? pages : std::max<uint64_t>(pages, s.page + 1));
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

// Shows one sentence span with the text around it and finds its neighbours among the query's hits
// in the same book. It builds its own query for the request and leaves the search cache alone.
Reply Site::context_answer(const Request& r, bool json) {
    const uint32_t book = book_parameter(r, books());
    if (!book)
        return error_reply(
            400, "book= takes a book number from 1 to " + std::to_string(books()) + ".", json);
    const auto first = whole_number(r.param("first"));
    // Without last= the span is the single sentence `first`.
    const auto last = r.has("last") ? whole_number(r.param("last")) : first;
    // Asked for only now that the book number has been checked.
    const search::Bounds bounds = index_->bounds(book);
    // bounds.txt is the first number refused: if it is 500, last=499 is taken and last=500 is not.
    // As first may not exceed last, this one limit covers both.
    if (!first || !last || *last < *first || *last >= bounds.txt)
        return error_reply(404, "There is no such sentence in book " + std::to_string(book) + ".",
                           json);
    const search::Span span{static_cast<uint32_t>(*first), static_cast<uint32_t>(*last)};
    const std::string q = r.param("q");
    const bool lemma = flag_parameter(r, "lemma"), by_hits = r.param("sort") == "hits";
    if (q.size() > search::kMaxQueryLength) return error_reply(400, "The query is too long.", json);
    if (q.find_first_not_of(" \t\r\n") == std::string::npos)
        return error_reply(400, "A hit's context is shown for its query: q= is missing.", json);
    search::QueryNode tree;
    try {
        tree = search::parse_query(q);
    } catch (const search::QueryError& e) {
        return error_reply(400, std::string("The query cannot be read: ") + e.what(), json, q);
    }

    std::string why;
    std::optional<Sentence> hit;
    BookHits all;
    books_.run([&] {
        search::Query query(*index_, tree, search::QueryOptions{lemma});
        hit = query.read_sentence(book, span, kContextParts, why);
        // Evaluated without a page's limit, because the neighbouring hits and the book's count
        // need all its spans. It is skipped when the sentence could not be read, as the request
        // then ends in an error.
        if (hit) all = query.evaluate(book, Detail::Spans);
    });
    if (!hit) return error_reply(404, "The sentence cannot be shown: " + why + ".", json, q);

    // The hits before and after this one in the book.
    const auto at = std::lower_bound(all.spans.begin(), all.spans.end(), span);
    const bool is_hit = at != all.spans.end() && at->first == span.first;
    // Points into all.spans, as `next` does, so `all` must stay unchanged until the answer is
    // built.
    const search::Span* previous = at != all.spans.begin() ? &*(at - 1) : nullptr;
    const auto after = is_hit ? at + 1 : at;
    const search::Span* next = after != all.spans.end() ? &*after : nullptr;
    const search::IndexedBook& b = *index_->book(book);

    if (json) {
        // A missing neighbour becomes null, so the keys "previous" and "next" are present in every
        // answer.
        auto place = [](const search::Span* sp) {
            return sp ? Json{{"first", sp->first}, {"last", sp->last}} : Json(nullptr);
        };
        return json_reply(200, Json{{"book", book},
                                    {"file", b.file_name()},
                                    {"docnum", b.docnum},
                                    {"title", b.title},
                                    {"hit", search::hit_json(*index_, book, *hit)},
                                    {"before", hit->before},
                                    {"after", hit->after},
                                    {"previous", place(previous)},
                                    {"next", place(next)},
                                    {"hits_in_book", all.count}});
    }
    uint64_t back_page = 1;
    // A page= that is missing, no number or 0 leads back to page 1.
    if (const auto p = whole_number(r.param("page"))) back_page = std::max<uint64_t>(*p, 1);
    // The search this hit came from: in one book when "only" names it.
    const std::string results = search_query(q, lemma, by_hits, 0);
    // book_parameter reads "book", so the value of "only" is put under that name in a small
    // request of its own. A value it refuses gives 0, and the link back then searches all books.
    Request only{"", {{"book", r.param("only")}}};
    const std::string back = search_query(q, lemma, by_hits, book_parameter(only, books()));
    std::string body = "<article class=\"context\">\n" + book_heading(b);
    for (const std::string& t : hit->before) body += "<p>" + escape_html(t) + "</p>\n";
    body += "<p class=\"hit\" id=\"hit\"><span class=\"sentence-number\">" +
            std::string(search::category_name(hit->category)) + " " +
            std::to_string(hit->number()) + "</span>" + marked_html(*hit) + "</p>\n";
    for (const std::string& t : hit->after) body += "<p>" + escape_html(t) + "</p>\n";
    body += "</article>\n<nav class=\"pages\">";
    // The first hit of the book gets no previous link and the last one no next link.
    if (previous)
        body += "<a id=\"previous\" rel=\"prev\" href=\"" +
                context_link(book, *previous, results, 1) + "\">previous hit in this book</a>";
    if (next)
        body += "<a id=\"next\" rel=\"next\" href=\"" + context_link(book, *next, results, 1) +
                "\">next hit in this book</a>";
    // `back` is still unescaped here, whereas context_link above returns text ready for the href.
    body += "<a id=\"back\" href=\"/?" + escape_html(back) +
            (back_page > 1 ? "&amp;page=" + std::to_string(back_page) : "") +
            "\">back to the results</a></nav>\n";
    Frame f;
    f.title = b.title + " - context";
    f.query = q;
    f.lemma = lemma;
    f.sort = by_hits ? "hits" : "book";
    return Reply{200, "text/html; charset=utf-8", page(f, body)};
}

}  // namespace serve
