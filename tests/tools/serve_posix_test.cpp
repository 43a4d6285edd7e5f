// taviq-serve (POSIX only: the Windows build has none): its pages and JSON answers over the sample
// bookshelf (and a book whose title and text hold markup, and one of many hits for paging) against
// taviq-search's own answers, its errors, the HTTP side's limits and headers on raw requests, many
// clients at once on a real socket, and the program's start: wrong arguments, a damaged index.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bookc/book_compiler.h"
#include "serve/http_server.h"
#include "serve/site.h"
#include "support/test_support.h"
#include "tool_runs.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using toolruns::run_in;

// A book with markup in its catalog fields and text.
const char kMarkupBook[] =
    ".date 01/02/26\n.time 03:04:05\nCDOCNUM=MARK-1\n"
    "CTITLE=<script>alert(1)</script> & \"quotes\"\nCSTITLE=<b>bold</b>\nCAUTHOR=A. <i>Tester</i>\n"
    "CSUBJECT <em>Markup</em>\n.topic\nST Water <script>x</script>\n"
    " Water runs <script>alert(2)</script> downhill.\n";

// A book of 45 sentences holding "alpha", for paging.
std::string many_hits_book() {
    // The date and time are fixed to the 01/02/26 03:04:05 that make_sample_shelf writes as
    // BKDATETIME for an added book, so the book's header and its shelf entry carry the same stamp.
    std::string src =
        ".date 01/02/26\n.time 03:04:05\nCDOCNUM=MANY-1\nCTITLE=Many alphas\n.topic\n";
    // Each line is a sentence of its own holding the word once, so the 45 lines give 45 hits in
    // this book.
    for (int i = 0; i < 45; ++i) src += " Sentence " + std::to_string(i) + " holds alpha.\n";
    return src;
}

using Shelf = toolruns::SampleShelf;

// The sample books with the markup and paging books, indexed (TESTBKI).
std::unique_ptr<Shelf> make_shelf() {
    // The added books follow the four sample books on the shelf, so MARK is book 5 and MANY is
    // book 6. The tests below rely on this numbering, and on six books in all.
    return toolruns::make_sample_shelf({{"MARK", kMarkupBook}, {"MANY", many_hits_book()}});
}

// Built at the first call and then shared by the tests, since compiling and indexing are slow. A
// test that needs a damaged book or index has to work on a copy in a folder of its own, or it
// would spoil the shelf for the others.
const Shelf& shelf() {
    static const std::unique_ptr<Shelf> s = make_shelf();
    return *s;
}

// Long enough to count every book of the shelf in one request.
constexpr std::chrono::hours kWholeCount{1};

// A site over the shelf, its books found in its folder.  Never destroyed:
// it would close its books after the book access library's own state has
// gone at the process's end.
serve::Site& site() {
    // Initialising a static local is done by one thread while others wait, so the server's worker
    // threads may all call this. The one site also means that what a request leaves in it is there
    // for later tests.
    static serve::Site* const s =
        new serve::Site(shelf().index, search::BookSources{"", shelf().dir.path()}, kWholeCount);
    return *s;
}

// Builds a request as the site sees it, with parameter values already decoded. A query such as
// "water <script>" can therefore be given as it is, without percent escapes.
serve::Request get(const std::string& path,
                   std::vector<std::pair<std::string, std::string>> params = {}) {
    return serve::Request{path, std::move(params)};
}

// The reference answers: taviq-search run on the same index, printing one JSON object per line.
// Standard error is dropped so that a message can't end up among the lines to parse. The exit code
// isn't looked at, so callers assert that the list isn't empty before comparing with it.
std::vector<Json> tool_json(const std::string& args) {
    const auto o =
        run_in(shelf().dir.path(), "taviq-search", "--json SAMPLE.BKI " + args, "2>/dev/null");
    std::vector<Json> out;
    std::istringstream in(o.out);
    for (std::string l; std::getline(in, l);)
        if (!l.empty()) out.push_back(Json::parse(l));
    return out;
}

// For requests that must succeed: it checks the status and content type, then parses the body. The
// checks are EXPECT because ASSERT can't be used in a function that returns a value. Error answers
// are tested through site().handle instead.
Json api(const std::string& path, std::vector<std::pair<std::string, std::string>> params) {
    const serve::Reply r = site().handle(get(path, std::move(params)));
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.type, "application/json; charset=utf-8");
    return Json::parse(r.body);
}

// Walks all pages of each query and joins their hits. The joined list must equal the tool's output
// in content and order, which also shows that no hit is lost or repeated where two pages meet.
TEST(ServeSite, SearchHitsAreTaviqSearchHits) {
    // The tool's arguments go through a shell, so their quotes differ from the query's. The outer
    // quotes only keep a query together as one argument; for the phrase "boiling water" single
    // quotes on the outside let the double quotes reach the tool.
    const struct {
        std::string query, tool_args;
        bool lemma;
    } cases[] = {
        {"water", "water", false},
        {"flour water", "\"flour water\"", false},
        {"\"boiling water\"", "'\"boiling water\"'", false},
        {"tea OR bread", "\"tea OR bread\"", false},
        {"water -tea", "\"water -tea\"", false},
        {"bee", "--lemma bee", true},
        {"alpha", "alpha", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const std::vector<Json> want = tool_json(c.tool_args);
        ASSERT_FALSE(want.empty());
        std::vector<Json> got;
        // One page is assumed so that the first request is made; the answer then sets the real
        // number and the loop runs on to it.
        uint64_t pages = 1;
        for (uint64_t p = 1; p <= pages; ++p) {
            const Json a =
                api("/api/search",
                    {{"q", c.query}, {"lemma", c.lemma ? "1" : ""}, {"page", std::to_string(p)}});
            // The total must be whole on each page, not just on the last. That holds because the
            // shared site has time to count all books in one request.
            EXPECT_EQ(a["total"], want.size());
            EXPECT_LE(a["hits"].size(), serve::kHitsPerPage);
            pages = a["pages"];
            for (const Json& h : a["hits"]) got.push_back(h);
        }
        // Division rounded up: were a page 20 hits, 45 hits would give (45 + 19) / 20 = 3 pages,
        // the last one with 5.
        EXPECT_EQ(pages, (want.size() + serve::kHitsPerPage - 1) / serve::kHitsPerPage);
        EXPECT_EQ(got, want);
    }
}

// Without time to count, each request counts one book more than its page
// needs: the totals say "at least" until the last book is counted.  A shelf
// of a first book with 45 hits and five of one each.
TEST(ServeSite, CountsGrowRequestByRequestToTheWholeCount) {
    testsupport::TempDir dir;
    // A shelf list written by hand. The loop below adds an SH entry for each book to it, so the
    // file can be written only after the loop.
    std::string shelf_text = "BKSTITLE=Counting\nBKSINDEX=COUNT\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
    // Book C0 alone fills the first page with its 45 hits, and C1 to C5 add one each, 50 in all.
    // Since one page needs just the first book, any further book in a total comes from the
    // counting.
    for (int b = 0; b < 6; ++b) {
        const std::string name = "C" + std::to_string(b);
        std::string src = ".date 01/02/26\n.time 03:04:05\nCDOCNUM=" + name + "\nCTITLE=Book " +
                          name + "\n.topic\n";
        for (int i = 0; i < (b == 0 ? 45 : 1); ++i)
            src += " Line " + std::to_string(i) + " has alpha.\n";
        testsupport::write_file(dir.file(name + ".BOO"), bookc::compile_book(src));
        shelf_text +=
            "SH " + name + "\nBKNAME=" + name + "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
    }
    testsupport::write_file(dir.file("COUNT.BKS"), shelf_text);
    ASSERT_EQ(run_in(dir.path(), "Taviq32", "COUNT.BKS COUNT.BKI TESTBKI").rc, 0);
    // A site of its own with no time to count. The shared site would count the whole shelf in its
    // first request and leave no growth to see.
    serve::Site s(dir.file("COUNT.BKI"), search::BookSources{"", dir.path()},
                  std::chrono::milliseconds(0));

    const serve::Reply first = s.handle(get("/", {{"q", "alpha"}}));
    // The page needs C0 with its 45 hits, and one book more is counted: 45 + 1 = 46 in 2 of the 6
    // books.
    EXPECT_NE(first.body.find("At least 46 matching sentences in 2 books."), std::string::npos)
        << first.body;
    EXPECT_NE(first.body.find("Counted in 2 of the 6 books"), std::string::npos);
    Json a;
    int requests = 0;
    uint64_t last_total = 0;
    // The same query is asked again and again, and the site keeps its count between requests, also
    // from the HTML page to the JSON answer. The limit of 20 ends the loop if the count never
    // becomes complete.
    do {
        a = Json::parse(s.handle(get("/api/search", {{"q", "alpha"}})).body);
        EXPECT_GE(a["total"], last_total);
        last_total = a["total"];
        EXPECT_EQ(a["hits"].size(), serve::kHitsPerPage);
    } while (!a["complete"] && ++requests < 20);
    // Only incomplete answers are counted here. Two books were counted by the page above, so the
    // answers stand at 3, 4 and 5 books, and the fourth answer is complete with 6.
    EXPECT_EQ(requests, 3);  // books 3 to 6, one a request
    EXPECT_EQ(a["total"], 50);
    EXPECT_EQ(a["books_counted"], 6);
}

// Sorting by hits must order both the book list and the hits themselves, and book= must narrow
// hits, totals and book list alike.
TEST(ServeSite, OrderByHitsAndOneBook) {
    const Json by_hits = api("/api/search", {{"q", "water OR alpha"}, {"sort", "hits"}});
    ASSERT_GE(by_hits["books"].size(), 3u);
    EXPECT_EQ(by_hits["books"][0]["docnum"], "MANY-1");  // 45 hits, the most
    for (size_t i = 1; i < by_hits["books"].size(); ++i)
        EXPECT_GE(by_hits["books"][i - 1]["count"], by_hits["books"][i]["count"]);
    // The hits follow the order of the books, so the first page opens with the book that has the
    // most.
    EXPECT_EQ(by_hits["hits"][0]["docnum"], "MANY-1");

    // A book the query is not in: nothing, and no other book's counts.
    const Json none = api("/api/search", {{"q", "alpha"}, {"book", "1"}});
    EXPECT_EQ(none["total"], 0);
    EXPECT_TRUE(none["books"].empty());
    EXPECT_TRUE(none["hits"].empty());

    // Book 4 has few enough hits for one page, so the total can be compared with the hits of this
    // single answer.
    const Json one = api("/api/search", {{"q", "water"}, {"book", "4"}});
    ASSERT_EQ(one["books"].size(), 1u);
    EXPECT_EQ(one["books"][0]["book"], 4);
    for (const Json& h : one["hits"]) EXPECT_EQ(h["book"], 4);
    EXPECT_EQ(one["total"], one["hits"].size());
}

// Markup reaches a page by three ways: the query typed by the user, the text of a hit, and the
// catalog fields of a book. One page is fetched for each, and none may let an element of the input
// through.
TEST(ServeSite, PagesEscapeEveryText) {
    const serve::Reply results = site().handle(get("/", {{"q", "water <script>"}}));
    const serve::Reply markup = site().handle(get("/", {{"q", "downhill"}}));
    const serve::Reply catalog = site().handle(get("/catalog"));
    for (const serve::Reply* r : {&results, &markup, &catalog}) {
        EXPECT_EQ(r->status, 200);
        // The only script element is the program's own.
        size_t scripts = 0;
        // Looks for "<script" without the closing bracket, so a tag with attributes counts too.
        // Escaped text doesn't count, since its bracket has become &lt;.
        for (size_t at = r->body.find("<script"); at != std::string::npos;
             at = r->body.find("<script", at + 1))
            ++scripts;
        EXPECT_EQ(scripts, 1u) << r->body;
        EXPECT_EQ(r->body.find("<b>"), std::string::npos);
        EXPECT_EQ(r->body.find("<i>"), std::string::npos);
    }
    // The query comes back in the search box, inside a quoted attribute.
    EXPECT_NE(results.body.find("value=\"water &lt;script&gt;\""), std::string::npos);
    // The text looked for stops before "downhill", because that word is the hit and is set in an
    // element of its own.
    EXPECT_NE(markup.body.find("Water runs &lt;script&gt;alert(2)&lt;/script&gt; "),
              std::string::npos);
    EXPECT_NE(markup.body.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;quotes&quot;"),
              std::string::npos);
    EXPECT_NE(catalog.body.find("&lt;em&gt;Markup&lt;/em&gt;"), std::string::npos);
}

TEST(ServeSite, CatalogAndBooks) {
    const Json books = api("/api/books", {});
    ASSERT_EQ(books["books"].size(), 6u);
    // The array counts from 0 and book numbers from 1, so entry 3 is book 4, the number in the
    // link checked below.
    const Json& tea = books["books"][3];
    EXPECT_EQ(tea["title"], "The Tea Table");
    EXPECT_EQ(tea["subtitle"], "Tea");
    EXPECT_EQ(tea["author"], "S. Moreau and P. Tanaka");
    EXPECT_EQ(tea["subjects"], Json({"Tea", "Drinks"}));
    EXPECT_EQ(tea["docnum"], "TQ-TEA-04");
    EXPECT_GT(tea["sentence_numbers"]["text"], 0);
    const serve::Reply page = site().handle(get("/catalog"));
    EXPECT_NE(page.body.find("<a href=\"/?book=4\">search in this book</a>"), std::string::npos);
}

// Takes the second hit of the tool's list, so that there is a hit before and one after it. The
// word is in the paging book alone, so both neighbours are in the same book.
TEST(ServeSite, ContextOfAHit) {
    const std::vector<Json> hits = tool_json("alpha");
    ASSERT_GE(hits.size(), 3u);
    const Json& second = hits[1];
    const std::string book = std::to_string(second["book"].get<int>());
    const std::string first = std::to_string(second["sentence"].get<int>());
    // The first and last sentence are the same here, as the hit lies within one sentence.
    const Json c =
        api("/api/context", {{"book", book}, {"first", first}, {"last", first}, {"q", "alpha"}});
    EXPECT_EQ(c["hit"], second);
    EXPECT_EQ(c["previous"]["first"], hits[0]["sentence"]);
    EXPECT_EQ(c["next"]["first"], hits[2]["sentence"]);
    EXPECT_EQ(c["hits_in_book"], 45);
    EXPECT_FALSE(c["before"].empty());
    EXPECT_FALSE(c["after"].empty());
    const serve::Reply html = site().handle(
        get("/context", {{"book", book}, {"first", first}, {"last", first}, {"q", "alpha"}}));
    EXPECT_EQ(html.status, 200);
    EXPECT_NE(html.body.find("id=\"hit\""), std::string::npos);
    EXPECT_NE(html.body.find("<mark>alpha</mark>"), std::string::npos);
    EXPECT_NE(html.body.find("id=\"previous\""), std::string::npos);
    EXPECT_NE(html.body.find("id=\"next\""), std::string::npos);
}

// Status 400 is for a request that can't be understood, 404 for a well-formed one that names a
// page or sentence that doesn't exist. The text looked for in each answer tells that the right
// check refused it, not just some check.
TEST(ServeSite, BadRequestsGetErrorPages) {
    const std::string long_query(5000, 'a');
    const struct {
        std::string path;
        std::vector<std::pair<std::string, std::string>> params;
        int status;
        std::string says;
    } cases[] = {
        {"/", {{"q", ""}}, 400, "Type a word"},
        {"/", {{"q", "  "}}, 400, "Type a word"},
        {"/", {{"q", "(water"}}, 400, "cannot be read"},
        {"/", {{"q", "-water"}}, 400, "cannot be read"},
        {"/", {{"q", "\"open"}}, 400, "cannot be read"},
        {"/", {{"q", long_query}}, 400, "too long"},
        {"/", {{"q", "water"}, {"page", "0"}}, 400, "page"},
        {"/", {{"q", "water"}, {"page", "x"}}, 400, "page"},
        {"/", {{"q", "water"}, {"page", "99999999"}}, 400, "beyond"},
        {"/", {{"q", "water"}, {"book", "99"}}, 400, "book"},
        {"/api/search", {{"q", "(("}}, 400, "\"error\""},
        {"/context", {{"book", "1"}, {"first", "99999"}, {"q", "water"}}, 404, "no such"},
        {"/context",
         {{"book", "1"}, {"first", "5"}, {"last", "4"}, {"q", "water"}},
         404,
         "no such"},
        {"/context", {{"book", "x"}, {"first", "5"}, {"q", "water"}}, 400, "book"},
        {"/context", {{"book", "1"}, {"first", "3"}}, 400, "q= is missing"},
        {"/nothing/here", {}, 404, "no page"},
        {"/../../etc/passwd", {}, 404, "no page"},
    };
    for (const auto& c : cases) {
        // The trace shows at most 20 characters of the first parameter, so the query of 5000
        // letters doesn't flood the output.
        SCOPED_TRACE(c.path + " " + (c.params.empty() ? "" : c.params[0].second.substr(0, 20)));
        const serve::Reply r = site().handle(get(c.path, c.params));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
        // An error must not be kept by a browser, which could go on showing it once the same
        // address works.
        EXPECT_FALSE(r.cacheable);
    }
}

TEST(ServeSite, SuggestionsFromTheVocabulary) {
    const Json wa = api("/api/suggest", {{"q", "Wa"}});
    ASSERT_FALSE(wa["words"].empty());
    EXPECT_LE(wa["words"].size(), serve::kMaxSuggestions);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The typed "Wa" must find words in small letters.
    for (const Json& w : wa["words"]) EXPECT_EQ(w.get<std::string>().rfind("wa", 0), 0u) << w;
    EXPECT_NE(std::find(wa["words"].begin(), wa["words"].end(), Json("water")), wa["words"].end());
    // One letter matches more words than may be shown, so the list is cut at exactly the limit.
    EXPECT_EQ(api("/api/suggest", {{"q", "a"}})["words"].size(), serve::kMaxSuggestions);
    // Nothing typed, a beginning no word has, bytes that aren't UTF-8 and an overlong text are no
    // errors while someone types. The answer is status 200, which api checks, with an empty list.
    for (const std::string& nothing :
         std::vector<std::string>{"", "zzzzqqq", "\xff\xfe", std::string(300, 'a')})
        EXPECT_TRUE(api("/api/suggest", {{"q", nothing}})["words"].empty());
}

// A book that is missing, changed since it was indexed (another date in its
// header) or cut short is named with why it could not be read, and the
// other books' hits are shown.
TEST(ServeSite, UnreadableBookNamedOthersShown) {
    const std::string bread = testsupport::read_file(shelf().dir.file("bread.boo"));
    std::string redated = bread;
    // Byte 68 of the header starts the EBCDIC date mm/dd/yy, so 68 + 3 is the first digit of the
    // day. It becomes 2, or 3 if it was 2 already, which makes sure that it changes while the book
    // stays readable.
    redated[68 + 3] = static_cast<char>(redated[68 + 3] == '\xF2' ? '\xF3' : '\xF2');
    const struct {
        const char* what;
        std::optional<std::string> book;  // none: the book is missing
        const char* why;
    } cases[] = {
        {"missing", std::nullopt, "BREAD.BOO is not found"},
        {"changed", redated, "are not those it was indexed with"},
        {"cut short", bread.substr(0, 5000), "is not a whole book file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        // Copies the shelf without the bread book, whichever case its name is written in; the
        // damaged one, if there is one, is written afterwards.
        for (const auto& f : fs::directory_iterator(shelf().dir.path()))
            if (f.is_regular_file() && f.path().filename() != "bread.boo" &&
                f.path().filename() != "BREAD.BOO")
                fs::copy_file(f.path(), dir.path() / f.path().filename());
        if (c.book) testsupport::write_file(dir.file("bread.boo"), *c.book);
        // A new site for each case, since the shared one is bound to the whole shelf and its
        // folder.
        serve::Site s(dir.file("SAMPLE.BKI"), search::BookSources{"", dir.path()}, kWholeCount);
        const serve::Reply r = s.handle(get("/api/search", {{"q", "water"}}));
        ASSERT_EQ(r.status, 200);
        const Json a = Json::parse(r.body);
        ASSERT_EQ(a["unreadable"].size(), 1u);
        EXPECT_EQ(a["unreadable"][0]["file"], "BREAD.BOO");
        // The number of hits is known even when the book is missing, so it has to come from the
        // index.
        EXPECT_GT(a["unreadable"][0]["count"], 0);
        EXPECT_NE(a["unreadable"][0]["why"].get<std::string>().find(c.why), std::string::npos)
            << a["unreadable"][0]["why"];
        EXPECT_FALSE(a["hits"].empty());
        for (const Json& h : a["hits"]) EXPECT_NE(h["file"], "BREAD.BOO");
        const serve::Reply page = s.handle(get("/", {{"q", "water"}}));
        EXPECT_NE(page.body.find("could not be read"), std::string::npos);
        EXPECT_NE(page.body.find("BREAD.BOO"), std::string::npos);
        EXPECT_NE(page.body.find("<mark>water</mark>"), std::string::npos);
    }
}

// Raw requests through the library's parser, no socket.
TEST(ServeHttp, LimitsAndHeadersOnRawRequests) {
    // One worker is enough, as nothing is bound or run: answer_bytes takes the raw request and
    // returns the whole answer, headers included.
    serve::HttpServer server([](const serve::Request& r) { return site().handle(r); }, 1);
    // A query of 1 MiB, far longer than any request line the server should take.
    const std::string big(1 << 20, 'a');
    const struct {
        std::string request;
        std::string status_line;
    } cases[] = {
        {"GET /?q=water HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HEAD /catalog HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /?q=" + big + " HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 "},
        {"DELETE /catalog HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 "},
        {"GET /?q=%28 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
        {"BREW /pot HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"garbage\r\n\r\n", "HTTP/1.1 400 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 40));
        const std::string answer = server.answer_bytes(c.request);
        // The status lines for errors end in a blank after the number, so the reason phrase behind
        // it is left open.
        EXPECT_EQ(answer.rfind(c.status_line, 0), 0u) << answer.substr(0, 200);
        // These headers must be on errors too, even on an answer to something that isn't HTTP and
        // so never reaches the site.
        EXPECT_NE(answer.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
        EXPECT_NE(answer.find("X-Content-Type-Options: nosniff"), std::string::npos);
        if (c.status_line != "HTTP/1.1 200 OK") {
            EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos);
        }
    }
    // HEAD gives the headers of the page without its body.
    EXPECT_EQ(server.answer_bytes("HEAD /catalog HTTP/1.1\r\nHost: x\r\n\r\n").find("<html"),
              std::string::npos);
}

// Many clients at once on a loopback socket: every answer complete and right,
// the hits those of taviq-search whichever worker reads the books (the book
// access library keeps its state per thread).
TEST(ServeHttp, ConcurrentClientsOnASocket) {
    serve::HttpServer server([](const serve::Request& r) { return site().handle(r); }, 4);
    // Port 0 lets the system choose a free port, which bind returns, so tests running side by side
    // don't collide.
    const int port = server.bind(serve::ListenAddress{"127.0.0.1", 0});
    ASSERT_GT(port, 0);
    // run blocks until stop is called, so it needs a thread of its own.
    std::thread runner([&] { server.run(); });
    const Json want = tool_json("water");
    ASSERT_FALSE(want.empty());
    // The clients compare the hits of one answer with the whole list, so the list has to fit on
    // one page.
    ASSERT_LE(want.size(), serve::kHitsPerPage);
    // Checked after the threads have ended. Atomic, since eight clients add to them at once.
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c)
        clients.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(30, 0);
            for (int i = 0; i < 10; ++i) {
                // About a third of the requests carry a broken query, shifted by the client's
                // number, so errors and good answers are mixed among the workers at any time.
                const auto r = (i + c) % 3 == 0 ? client.Get("/api/search?q=(")
                                                : client.Get("/api/search?q=water");
                const bool bad_query = (i + c) % 3 == 0;
                // The result is empty when the connection failed, which counts as bad too.
                if (r && r->status == (bad_query ? 400 : 200) &&
                    (bad_query || Json::parse(r->body)["hits"] == want))
                    ++good;
                else
                    ++bad;
            }
        });
    // The server is stopped only after the last client is done, or requests still under way would
    // fail.
    for (std::thread& t : clients) t.join();
    server.stop();
    runner.join();
    // 8 clients with 10 requests each.
    EXPECT_EQ(good, 80);
    EXPECT_EQ(bad, 0);
}

// The port is required and runs from 0 to 65535, and an IPv6 host needs brackets because its own
// colons would hide where the port begins. The number of 12 digits checks that a value too big for
// an int is refused and not wrapped round.
TEST(ServeHttp, ListenAddresses) {
    const struct {
        std::string text;
        bool ok;
        std::string host;
        int port;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:0", true, "0.0.0.0", 0},
        {"[::1]:9000", true, "::1", 9000},
        {"localhost:65535", true, "localhost", 65535},
        {"127.0.0.1", false, "", 0},
        {":80", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:8o", false, "", 0},
        {"::1:80", false, "", 0},
        {"[::1:80", false, "", 0},
        {"127.0.0.1:123456789012", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        serve::ListenAddress a;
        std::string why;
        EXPECT_EQ(serve::parse_listen_address(c.text, a, why), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(a.host, c.host);
            EXPECT_EQ(a.port, c.port);
        } else {
            // A refusal has to give its reason, since that is what the user gets to see.
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(ServeProgram, RefusesToStartOnADamagedIndexOrWrongArguments) {
    testsupport::TempDir dir;
    std::string bytes = testsupport::read_file(shelf().index);
    // Half of the index: its start is intact and the damage shows only on reading further.
    bytes.resize(bytes.size() / 2);
    testsupport::write_file(dir.file("HALF.BKI"), bytes);
    // The order of the two redirections matters: standard error goes to the captured stream first,
    // and only then is standard output thrown away.
    const auto search = run_in(dir.path(), "taviq-search", "HALF.BKI water", "2>&1 >/dev/null");
    const auto served = run_in(dir.path(), "taviq-serve", "--listen 127.0.0.1:0 HALF.BKI");
    EXPECT_EQ(served.rc, 1);
    ASSERT_EQ(search.out.rfind("taviq-search: ", 0), 0u) << search.out;
    // Both programs must give the same reason after their own name; "taviq-search: " is 14
    // characters long. The assertion before makes sure that the text is long enough to cut.
    EXPECT_EQ(served.out, "taviq-serve: " + search.out.substr(14));

    EXPECT_EQ(run_in(dir.path(), "taviq-serve", "").rc, 2);
    // The index is damaged as well, which alone would give 1, so the 2 shows that the address is
    // checked before the index is read.
    EXPECT_EQ(run_in(dir.path(), "taviq-serve", "--listen nowhere HALF.BKI").rc, 2);
    EXPECT_EQ(run_in(dir.path(), "taviq-serve", "NONE.BKI").rc, 1);
}

}  // namespace
