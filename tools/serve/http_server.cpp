// taviq-serve's HTTP side (http_server.h).
#include "serve/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "serve/html_page.h"

namespace serve {

namespace {

// The library's pool of workers keeps every connection it is handed in an
// unbounded list; this one holds at most `queued` waiting, and makes the
// accepting thread wait beyond that.
class BoundedPool : public httplib::TaskQueue {
   public:
    // Starts at least one worker, even for 0 threads. `queued` must be at least 1: with 0 the test
    // for room could not succeed before shutdown.
    BoundedPool(size_t threads, size_t queued) : queued_(queued) {
        for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i)
            workers_.emplace_back([this] { work(); });
    }
    // Joins nothing itself: shutdown() must have run first, because destroying a std::thread that
    // is still joinable ends the program.
    ~BoundedPool() override = default;

    void enqueue(std::function<void()> job) override {
        std::unique_lock<std::mutex> lock(mutex_);
        // Blocks the accepting thread while the list is full; stopping also ends the wait, so
        // shutdown cannot leave that thread stuck here.
        room_.wait(lock, [this] { return jobs_.size() < queued_ || stopping_; });
        jobs_.push_back(std::move(job));
        // Unlocked before the notify so the woken worker does not at once block on the mutex.
        lock.unlock();
        ready_.notify_one();
    }

    // Wakes workers and a blocked enqueue alike, then waits until the workers have run the jobs
    // still queued. Call it once, and not from a worker, which would be joining itself.
    void shutdown() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        ready_.notify_all();
        room_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

   private:
    void work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
                if (jobs_.empty()) return;  // stopping, and nothing left to serve
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // One job taken frees one place, so one waiting enqueue is enough to wake. The job
            // itself then runs without the lock, letting other workers take theirs.
            room_.notify_one();
            job();
        }
    }

    // Counts waiting jobs only; those being run come on top, so 4 threads and 10 queued hold up to
    // 14.
    const size_t queued_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// The bytes of one request in memory, and the answer written to memory:
// what answer_bytes hands the library in place of a socket.
class MemoryStream : public httplib::Stream {
   public:
    // Keeps a reference, not a copy: the request string must outlive the stream.
    explicit MemoryStream(const std::string& in) : in_(in) {}
    bool is_readable() const override { return at_ < in_.size(); }
    bool is_writable() const override { return true; }
    // Hands out what is left, at most n bytes: with 10 bytes in all and 8 read, asking for 4 gives
    // 2. At the end it returns 0, which a reader takes as a closed connection.
    ssize_t read(char* p, size_t n) override {
        n = std::min(n, in_.size() - at_);
        std::copy_n(in_.data() + at_, n, p);
        at_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* p, size_t n) override {
        out.append(p, n);
        return static_cast<ssize_t>(n);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return INVALID_SOCKET; }
    std::string out;

   private:
    const std::string& in_;
    size_t at_ = 0;
};

// The library's server with its request processing reachable for one
// request in memory.
class Server : public httplib::Server {
   public:
    std::string answer(const std::string& request) {
        MemoryStream stream(request);
        bool closed = false;
        // The true asks the library to close after this request, as no second one can follow in
        // memory.
        process_request(stream, true, closed, [](httplib::Request&) {});
        // A member of a local is not moved implicitly on return; the std::move saves copying the
        // whole answer.
        return std::move(stream.out);
    }
};

const char* status_text(int status) {
    switch (status) {
        case 400:
            return "Bad request";
        case 404:
            return "No such page";
        case 405:
            return "Only GET and HEAD are served";
        case 413:
            return "The request is too long";
        case 414:
            return "The request is too long";
        case 500:
            return "Internal error";
        case 503:
            return "Busy";
        default:
            return "The request cannot be served";
    }
}

// A page for an error that the library found before any page was asked
// (a request line too long, a request it cannot parse, ...).
void error_page(httplib::Response& res) {
    // A request line over the library's limit is a request the server will
    // not take, as an over-long query is: 400, as for that one.
    if (res.status == 414) res.status = 400;
    // The other fields keep their defaults, so an error page offers an empty query form.
    Frame f;
    f.title = status_text(res.status);
    res.set_content(
        page(f, "<h1>" + escape_html(f.title) + "</h1>\n<p class=\"error\">" +
                    escape_html(f.title) + " (" + std::to_string(res.status) + ").</p>\n"),
        "text/html; charset=utf-8");
    res.set_header("Cache-Control", "no-store");
}

}  // namespace

// Splits at the last colon, so "[::1]:8080" gives "[::1]" and "8080". `address` is written only on
// success and `why` only on failure.
bool parse_listen_address(const std::string& text, ListenAddress& address, std::string& why) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        why = "--listen needs ADDRESS:PORT, not " + text;
        return false;
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.front() == '[') {
        // Fewer than three characters would be "[" or "[]", with no address inside.
        if (host.size() < 3 || host.back() != ']') {
            why = "--listen: an IPv6 address stands in brackets, as [::1]:8080";
            return false;
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        why = "--listen: an IPv6 address stands in brackets, as [::1]:8080";
        return false;
    }
    // The order protects std::stoi: the port is known to be non-empty, and at most five digits
    // cannot exceed 99999, so it neither throws nor overflows. 65536 is refused, 00080 is read as
    // 80.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        why = "--listen: the port is a number from 0 to 65535, not " + port;
        return false;
    }
    address.host = host;
    address.port = std::stoi(port);
    return true;
}

class HttpServer::Impl {
   public:
    Impl(Handler handler, size_t threads) : handler_(std::move(handler)) {
        // The library calls this when it starts listening and owns the pool it gets.
        server_.new_task_queue = [threads] { return new BoundedPool(threads, kQueuedConnections); };
        // An answer goes in two writes (head, body): without this the
        // second waits for the client's delayed acknowledgement.
        server_.set_tcp_nodelay(true);
        // These limits bound how long one slow or idle client can occupy a worker, since a worker
        // stays with its connection between requests.
        server_.set_read_timeout(kIoTimeoutSeconds, 0);
        server_.set_write_timeout(kIoTimeoutSeconds, 0);
        server_.set_keep_alive_max_count(kKeepAliveRequests);
        server_.set_keep_alive_timeout(kKeepAliveSeconds);
        server_.set_payload_max_length(kMaxBody);
        server_.set_default_headers({
            {"Content-Security-Policy",
             "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Referrer-Policy", "no-referrer"},
        });
        // One pattern takes every path, so choosing the page is left to handler_. The library
        // sends HEAD requests through the Get handlers too.
        server_.Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); });
        // Leaves the body empty on purpose, so that the error handler below fills in the page.
        const auto refuse = [](const httplib::Request&, httplib::Response& res) {
            res.status = 405;
            res.set_header("Allow", "GET, HEAD");
        };
        server_.Post(".*", refuse);
        server_.Put(".*", refuse);
        server_.Patch(".*", refuse);
        server_.Delete(".*", refuse);
        server_.Options(".*", refuse);
        server_.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // A reply that brought its own error page keeps it; only empty ones get the general
            // page.
            if (res.body.empty()) error_page(res);
        });
        server_.set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                res.status = 500;
                // Drops whatever body was set before the throw. The page names only the status,
                // not the exception's text.
                res.body.clear();
                error_page(res);
            });
    }

    // Runs on the pool's workers, several at a time, so handler_ must bear concurrent calls. A
    // parameter given twice is passed on twice.
    void serve(const httplib::Request& req, httplib::Response& res) {
        Request r;
        r.path = req.path;
        for (const auto& [k, v] : req.params) r.params.emplace_back(k, v);
        Reply reply = handler_(r);
        res.status = reply.status;
        // The status is tested first, so an error marked cacheable still gets no-store. Otherwise
        // cacheable replies may be reused for an hour, and no-cache ones must be revalidated
        // before reuse.
        res.set_header("Cache-Control", reply.status >= 400 ? "no-store"
                                        : reply.cacheable   ? "max-age=3600"
                                                            : "no-cache");
        res.set_content(std::move(reply.body), reply.type.c_str());
    }

    Server server_;
    Handler handler_;
};

HttpServer::HttpServer(Handler handler, size_t threads)
    : impl_(std::make_unique<Impl>(std::move(handler), threads)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
HttpServer::~HttpServer() = default;

// Gives the port in use, or -1 on failure; for port 0 that is the one the system picked. Must
// succeed before run().
int HttpServer::bind(const ListenAddress& address) {
    if (address.port == 0) return impl_->server_.bind_to_any_port(address.host);
    return impl_->server_.bind_to_port(address.host, address.port) ? address.port : -1;
}

// Blocks the calling thread until stop() is called from another one or listening fails.
bool HttpServer::run() {
    return impl_->server_.listen_after_bind();
}

void HttpServer::stop() {
    impl_->server_.stop();
}

// Needs no bind() or run(): the request passes through the same handlers, default headers and
// error pages, on the caller's thread.
std::string HttpServer::answer_bytes(const std::string& request) {
    return impl_->server_.answer(request);
}

}  // namespace serve
