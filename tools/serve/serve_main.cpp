// taviq-serve: search pages over an index file (.BKI) for a web browser.
//
//   taviq-serve [--shelf FILE] [--path DIRS] [--listen ADDRESS:PORT] INDEX.BKI
//
// Addresses (GET and HEAD only):
//   /                  the search page; /?q=QUERY[&lemma=1][&sort=hits][&page=N][&book=N]
//   /context           a hit in its surrounding text: ?book=N&first=S&last=S&q=QUERY...
//   /catalog           every indexed book
//   /api/search        the search as JSON: {"hits": [...as taviq-search --json...], paging}
//   /api/context       the context as JSON
//   /api/books         the books as JSON
//   /api/suggest       ?q=PREFIX: vocabulary words that begin with PREFIX
//   /static/style.css, /static/suggest.js
//
// The index is opened and checked before the address is taken: a damaged
// index ends the program with taviq-search's message and exit code 1.  The
// first line on standard output names the address served; SIGINT or
// SIGTERM stops the server (exit code 0).  The command line's table:
// cli/serve_options.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cli/tool_tables.h"
#include "serve/http_server.h"
#include "serve/site.h"

namespace {

volatile std::sig_atomic_t stop_asked = 0;

extern "C" void ask_stop(int) {
    stop_asked = 1;
}

// Workers of the pool, each serving one connection at a time: enough for a
// few browsers' parallel connections (about six each) without making a
// kept-alive one wait, bounded whatever the machine.  Book reading is
// serialised anyway (site.h); the workers mostly wait on their sockets.
size_t worker_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(2 * size_t{cores}, 16, 32);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(cli::serve_tool());
    if (const auto rc = line.parse(argc, argv)) return *rc;
    const std::string index = line.operand("INDEX.BKI");
    if (index.empty()) return line.wrong("no index file");
    serve::ListenAddress address;
    std::string why;
    if (line.given("--listen") &&
        !serve::parse_listen_address(line.value("--listen"), address, why))
        return line.wrong(why);
    search::BookSources sources{line.value("--shelf"), line.value("--path")};
    if (!line.given("--path"))
        if (const char* env = std::getenv("KVTPATH")) sources.path = env;

    std::unique_ptr<serve::Site> site;
    try {
        site = std::make_unique<serve::Site>(index, sources);
    } catch (const search::IndexError& e) {
        std::fprintf(stderr, "taviq-serve: %s\n", e.what());
        return 1;
    } catch (const search::ShelfError& e) {
        std::fprintf(stderr, "taviq-serve: %s\n", e.what());
        return 1;
    }

    serve::HttpServer server([&site](const serve::Request& r) { return site->handle(r); },
                             worker_threads());
    const int port = server.bind(address);
    if (port < 0) {
        std::fprintf(stderr, "taviq-serve: cannot listen on %s:%d\n", address.host.c_str(),
                     address.port);
        return 1;
    }
    const bool v6 = address.host.find(':') != std::string::npos;
    std::printf("taviq-serve: %s (%zu books) at http://%s%s%s:%d/\n", index.c_str(), site->books(),
                v6 ? "[" : "", address.host.c_str(), v6 ? "]" : "", port);
    std::fflush(stdout);

    std::signal(SIGINT, ask_stop);
    std::signal(SIGTERM, ask_stop);
    std::atomic<bool> done{false};
    std::thread watcher([&] {
        // Until run() has returned: a stop asked before the server runs
        // would be lost if given only once.
        while (!done) {
            if (stop_asked) server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const bool ran = server.run();
    done = true;
    watcher.join();
    if (!ran && !stop_asked) {
        std::fprintf(stderr, "taviq-serve: the server stopped: cannot accept connections\n");
        return 1;
    }
    return 0;
}
