// What the pages of taviq-serve share (site_parts.h).
#include "serve/site_parts.h"

#include "serve/html_page.h"

namespace serve {

// Builds the replies and reads the parameters that the site's handlers share. An error goes out
// through json_reply for the API or inside the page frame for a browser. Unusable parameters raise
// no error: they become an empty optional, 0 or false, and the caller decides what that means.
Reply json_reply(int status, const Json& value) {
    Reply r;
    r.status = status;
    r.type = "application/json; charset=utf-8";
    r.body = value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    return r;
}

Reply error_reply(int status, const std::string& text, bool json, const std::string& query) {
    if (json) return json_reply(status, Json{{"error", text}});
    Frame f;
    // A 404 is headed "Not found", a 500 "Cannot answer", and what remains, such as a 400, "Cannot
    // search".
    f.title = status == 404 ? "Not found" : status >= 500 ? "Cannot answer" : "Cannot search";
    f.query = query;
    Reply r;
    r.status = status;
    r.body = page(f, "<h1>" + escape_html(f.title) + "</h1>\n<p class=\"error\" id=\"error\">" +
                         escape_html(text) + "</p>\n");
    return r;
}

std::optional<uint64_t> whole_number(const std::string& text) {
    // Twelve digits stay far below the 64-bit limit, so stoull cannot overflow. The digit test
    // also keeps out signs and spaces, which stoull would accept; "007" passes as 7.
    if (text.empty() || text.size() > 12 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoull(text);
}

uint32_t book_parameter(const Request& r, size_t books) {
    const auto n = whole_number(r.param("book"));
    // With 5 books, "5" gives 5, while "0", "6" and "abc" give 0. The range is tested before the
    // value is narrowed to 32 bits.
    return n && *n >= 1 && *n <= books ? static_cast<uint32_t>(*n) : 0;
}

bool flag_parameter(const Request& r, const std::string& name) {
    const std::string v = r.param(name);
    // The comparison is exact, so "True" or "ON" counts as not set, as does an empty value.
    return v == "1" || v == "on" || v == "true" || v == "yes";
}

std::string query_help() {
    return "<section class=\"help\">\n<h2>Queries</h2>\n<ul>\n"
           "<li><code>water well</code>: sentences that hold both words, in any letter case</li>\n"
           "<li><code>\"boiling water\"</code>: the words side by side, in this order</li>\n"
           "<li><code>tea OR coffee</code>: either word</li>\n"
           "<li><code>tea -green</code> or <code>tea NOT green</code>: without the word</li>\n"
           "<li><code>(tea OR coffee) cup</code>: parentheses group</li>\n"
           "<li><code>brew*</code>: every word that begins with <code>brew</code></li>\n"
           "<li><em>lemmas</em>: each word stands also for its lemmas and their variants</li>\n"
           "</ul>\n</section>\n";
}

}  // namespace serve
