// taviq-serve's HTTP side, on cpp-httplib: one handler for every address
// (Site, site.h, makes the answer), the limits that keep one client from
// holding up the others, and the headers every answer carries.
//
// Limits: a bounded pool of worker threads takes the connections, one
// connection per worker while it lasts, and at most kQueuedConnections more
// wait for a worker (beyond that the accepting thread waits, and the
// system's listen queue holds new connections); a read or write that stalls
// for kIoTimeoutSeconds ends its connection; a kept-alive connection serves
// at most kKeepAliveRequests requests and is closed after kKeepAliveSeconds
// idle, so that it gives its worker up to waiting connections; a request
// line over the library's 8192 bytes, a body over kMaxBody bytes, any
// method but GET and HEAD are refused with an error page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "serve/request.h"

namespace httplib {
class Server;
}

namespace serve {

inline constexpr size_t kQueuedConnections = 64;
inline constexpr int kIoTimeoutSeconds = 5;
inline constexpr size_t kKeepAliveRequests = 20;
inline constexpr int kKeepAliveSeconds = 2;
inline constexpr size_t kMaxBody = 8192;

// ADDRESS:PORT of --listen; the address a numeric IPv4 or IPv6 address
// ("[::1]:8080") or a host name, the port 0 to 65535 (0: any free port).
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8080;
};
// False with `why` when the text is no ADDRESS:PORT.
bool parse_listen_address(const std::string& text, ListenAddress& address, std::string& why);

class HttpServer {
   public:
    using Handler = std::function<Reply(const Request&)>;
    // `threads`: the workers of the pool (at least 1).
    HttpServer(Handler handler, size_t threads);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Takes the address; the port taken (the one asked for, or the free one
    // found for port 0), or -1 when the address cannot be taken.
    int bind(const ListenAddress& address);
    // Serves until stop(); false when the server could not run.
    bool run();
    // Ends run() (from any thread or a signal's watcher).
    void stop();

    // The answer to one request given as raw bytes, as a connection would
    // get it (for the fuzz target and tests: no socket involved).
    std::string answer_bytes(const std::string& request);

   private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace serve
