// What the pages of taviq-serve share beside the frame (html_page.h): the
// error answers, JSON answers, and reading the parameters of a request.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "serve/request.h"

namespace serve {

using Json = nlohmann::ordered_json;

// An answer of JSON text; invalid UTF-8 (a query may hold any bytes) is
// replaced, never thrown on.
Reply json_reply(int status, const Json& value);

// An error as a page (with the frame and `query` in its box) or, for the
// API, as {"error": text}; never cached.
Reply error_reply(int status, const std::string& text, bool json, const std::string& query = "");

// A whole number of at most 12 digits, or nothing.
std::optional<uint64_t> whole_number(const std::string& text);

// The book= parameter: a book number from 1 to `books`, else 0.
uint32_t book_parameter(const Request& r, size_t books);

// A checkbox or flag parameter: given as "1", "on", "true" or "yes".
bool flag_parameter(const Request& r, const std::string& name);

// The home page's short description of the query language.
std::string query_help();

}  // namespace serve
