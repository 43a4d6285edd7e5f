// The frame, style sheet and script of taviq-serve's pages (html_page.h).
#include "serve/html_page.h"

#include <cstdio>

namespace serve {

// Works byte by byte on raw text. Every byte of a multi-byte UTF-8 character lies outside ASCII,
// so such characters pass through whole. Call it exactly once per text: a second pass would turn
// &lt; into &amp;lt; and show the entity to the reader.
std::string escape_html(std::string_view text) {
    std::string out;
    // An eighth is spare room for the longer entities, so 80 bytes reserve 90; more escapes than
    // that only cost a reallocation.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A space becomes %20, not +, and a multi-byte character becomes one %XX group per byte.
std::string url_encode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Without the cast a byte such as 0xC3 could be negative where char is signed; %02X would
        // then print FFFFFFC3, cut by the buffer to the wrong %FF.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
            u == '-' || u == '_' || u == '.' || u == '~') {
            out += c;
        } else {
            // Room for the percent sign, two hex digits and the terminating zero.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            out += hex;
        }
    }
    return out;
}

namespace {

std::string selected(bool on) {
    // The leading space matters: the word is appended directly after the closing quote of the
    // value attribute.
    return on ? " selected" : "";
}

// The field names q, lemma, sort and book become the parameters of the GET request, while the ids
// q and suggestions are what the script looks up. Any sort other than "hits" shows as book order,
// so exactly one option is selected.
std::string query_form(const Frame& f) {
    std::string html =
        "<form class=\"query\" action=\"/\" method=\"get\" role=\"search\">\n"
        "<input type=\"search\" id=\"q\" name=\"q\" value=\"" +
        escape_html(f.query) +
        "\" size=\"40\" maxlength=\"4096\" autocomplete=\"off\" list=\"suggestions\" "
        "aria-label=\"query\" autofocus>\n"
        "<datalist id=\"suggestions\"></datalist>\n"
        "<label><input type=\"checkbox\" id=\"lemma\" name=\"lemma\" value=\"1\"" +
        std::string(f.lemma ? " checked" : "") +
        "> lemmas</label>\n"
        "<label>order <select id=\"sort\" name=\"sort\">"
        "<option value=\"book\"" +
        selected(f.sort != "hits") + ">book order</option><option value=\"hits\"" +
        selected(f.sort == "hits") + ">most hits first</option></select></label>\n";
    // Book 0 means no limit and adds no box. A browser sends nothing for an unticked box, so
    // clearing it and searching again drops the limit.
    if (f.book)
        html += "<label><input type=\"checkbox\" id=\"book\" name=\"book\" value=\"" +
                std::to_string(f.book) + "\" checked> only in " + escape_html(f.book_label) +
                "</label>\n";
    html += "<button type=\"submit\" id=\"go\">Search</button>\n</form>\n";
    return html;
}

}  // namespace

// Title and form values are escaped on the way in, but the body goes in as it stands. Style and
// script are linked, not inlined, because the server's Content-Security-Policy of default-src
// 'self' blocks inline ones; markup in a body is bound by the same rule.
std::string page(const Frame& f, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           escape_html(f.title) +
           "</title>\n<link rel=\"stylesheet\" href=\"/static/style.css\">\n"
           "<script src=\"/static/suggest.js\" defer></script>\n</head>\n<body>\n"
           "<header><nav><a href=\"/\">Search</a> <a href=\"/catalog\">Catalog</a></nav>\n" +
           query_form(f) + "</header>\n<main>\n" + body + "</main>\n</body>\n</html>\n";
}

// Built on the first call and kept until the program ends, so callers may hold the reference; C++
// makes this first initialisation thread-safe. The text must not contain a closing parenthesis
// followed by a double quote, which would end the raw string.
const std::string& style_sheet() {
    static const std::string css =
        R"(body { font-family: sans-serif; margin: 0 auto; max-width: 60em; padding: 0 1em; color: #222; }
header { border-bottom: 1px solid #ccc; padding: .5em 0; }
nav a { margin-right: 1em; }
form.query { margin-top: .5em; }
form.query input[type=search] { font-size: 1.1em; }
h1 { font-size: 1.3em; }
h2 { font-size: 1.1em; margin-bottom: .2em; }
.summary { color: #555; }
.book { margin: 1em 0; }
.book .meta { color: #555; font-size: .9em; }
ol.hits { margin-top: .3em; }
ol.hits li { margin: .3em 0; }
mark { background: #ffe27a; padding: 0 .1em; }
.hit { background: #fff6cc; border-left: 3px solid #e0b000; padding-left: .4em; }
.context p { margin: .2em 0; }
.sentence-number { color: #777; font-size: .85em; margin-right: .4em; }
.error { border: 1px solid #c33; background: #fff0f0; padding: .5em; }
.note { border: 1px solid #c90; background: #fffbea; padding: .5em; }
.pages a, .pages span { margin-right: .6em; }
table.catalog { border-collapse: collapse; }
table.catalog td, table.catalog th { border-bottom: 1px solid #ddd; padding: .3em .5em; text-align: left; vertical-align: top; }
)";
    return css;
}

// Typing restarts a 150 ms timer, so only a pause sends a request, and only for a word of at least
// two characters that differs from the last one asked. Spaces, quotes, parentheses, * and - end a
// word: for "(old hou" it asks for "hou" and offers "(old " plus each answer, since picking an
// option replaces the whole box.
const std::string& suggest_script() {
    // Fills the query box's list of suggestions with vocabulary words that
    // begin with the last word typed.  The page works without it.
    static const std::string js = R"('use strict';
document.addEventListener('DOMContentLoaded', function () {
  var box = document.getElementById('q');
  var list = document.getElementById('suggestions');
  if (!box || !list || !window.fetch) return;
  var timer = null, asked = '';
  box.addEventListener('input', function () {
    clearTimeout(timer);
    timer = setTimeout(function () {
      var m = /([^\s"()*-]+)$/.exec(box.value);
      var word = m ? m[1] : '';
      if (word.length < 2 || word === asked) return;
      asked = word;
      fetch('/api/suggest?q=' + encodeURIComponent(word)).then(function (r) {
        return r.ok ? r.json() : { words: [] };
      }).then(function (answer) {
        var head = box.value.slice(0, box.value.length - word.length);
        list.textContent = '';
        answer.words.forEach(function (w) {
          var o = document.createElement('option');
          o.value = head + w;
          list.appendChild(o);
        });
      }).catch(function () {});
    }, 150);
  });
});
)";
    return js;
}

}  // namespace serve
