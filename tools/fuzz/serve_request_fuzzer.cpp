// Fuzzing taviq-serve's request handling: the fuzzer's bytes are what a
// client sends on one connection, handed to the HTTP library's request
// parsing and from there to the pages (serve/http_server.h answer_bytes,
// the same path a socket's bytes take), over an index of a small bookshelf
// built once at start (tests/driver/whole_run.h).  Every input must get an
// answer that is a whole HTTP response, or none at all (the connection
// closed); anything else, and any crash, hang, leak or sanitizer report,
// stops the fuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "serve/http_server.h"
#include "serve/site.h"
#include "whole_run.h"

namespace {

struct Server {
    Server() : dir(fuzzsupport::make_private_dir("serve_request")) {
        wholerun::restore(dir, wholerun::small_shelf());
        const testsupport::RunResult built =
            wholerun::run_in(dir, {"SHELF.BKS", "SHELF.BKI", "TESTBKI"});
        if (built.rc != 0) {
            std::fprintf(stderr, "serve_request_fuzzer: the index build failed:\n%s\n",
                         built.out.c_str());
            std::abort();
        }
        site = std::make_unique<serve::Site>(dir + "/SHELF.BKI",
                                             search::BookSources{dir + "/SHELF.BKS", dir});
        http = std::make_unique<serve::HttpServer>(
            [this](const serve::Request& r) { return site->handle(r); }, 1);
    }
    std::string dir;
    std::unique_ptr<serve::Site> site;
    std::unique_ptr<serve::HttpServer> http;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    static Server server;
    const std::string answer =
        server.http->answer_bytes(std::string(reinterpret_cast<const char*>(data), size));
    if (answer.empty()) return 0;  // the connection closed without an answer
    const size_t head_end = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) {
        std::fprintf(stderr, "not an HTTP response:\n%s\n", answer.substr(0, 500).c_str());
        std::abort();
    }
    const int status = std::atoi(answer.c_str() + 9);
    if (status < 200 || status > 599) {
        std::fprintf(stderr, "status %d:\n%s\n", status, answer.substr(0, 500).c_str());
        std::abort();
    }
    return 0;
}
