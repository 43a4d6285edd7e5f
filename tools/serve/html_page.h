// The HTML of taviq-serve's pages: escaping, addresses, the frame every page
// shares (the query form, the links between pages) and the style sheet and
// script that the program serves itself (no asset comes from elsewhere, so
// the pages work offline and the Content-Security-Policy can allow only
// the server's own address).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace serve {

// Text for HTML element content and attribute values: & < > " ' escaped.
std::string escape_html(std::string_view text);

// A value for a query string: every byte but letters, digits and -_.~
// written as %XX.
std::string url_encode(std::string_view text);

// What the frame of a page shows besides its body.
struct Frame {
    std::string title;          // the page's title (text, escaped here)
    std::string query;          // the query box's value (text, escaped here)
    bool lemma = false;         // the lemma box checked
    std::string sort = "book";  // "book" or "hits"
    uint32_t book = 0;          // the search is limited to this book (its number), or 0
    std::string book_label;     // the book's document number, shown beside the box
};

// A whole page: doctype, head with the style sheet and the script, the
// query form, then `body` (HTML, already escaped).
std::string page(const Frame& frame, const std::string& body);

// The style sheet (/static/style.css) and the suggestion script
// (/static/suggest.js).
const std::string& style_sheet();
const std::string& suggest_script();

}  // namespace serve
