// A request as taviq-serve's pages see it, and the answer they give: the
// HTTP side (http_server.h) turns the library's requests into these, so
// that the pages, their tests and the fuzz target share no socket code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace serve {

struct Request {
    std::string path;  // "/", "/context", "/api/search", ... (decoded, no query string)
    // The query string's parameters, decoded, in their order.
    std::vector<std::pair<std::string, std::string>> params;

    // The first value of a parameter, or "" when it is not given.
    std::string param(const std::string& name) const {
        for (const auto& [k, v] : params)
            if (k == name) return v;
        return {};
    }
    bool has(const std::string& name) const {
        for (const auto& kv : params)
            if (kv.first == name) return true;
        return false;
    }
};

struct Reply {
    int status = 200;
    std::string type = "text/html; charset=utf-8";
    std::string body;
    bool cacheable = false;  // the static style sheet and script only
};

}  // namespace serve
