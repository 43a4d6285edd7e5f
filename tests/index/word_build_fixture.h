// Test fixture for book word extraction, the word chain and the location
// lists: work storage in a temporary folder and a build state set up as
// the index initialisation leaves it, closed again after each test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "chain_dump.h"
#include "core/switches.h"
#include "generated_books.h"
#include "support/test_support.h"

class WordBuild {
  public:
    explicit WordBuild(int parts = 8, long kvtvbuff = 4000, int books = 8) {
        testsupport::reset_run_state();
        bki_part = parts;
        genbook::start_build(*st, parts, kvtvbuff, books, dir.path() + "/");
    }
    ~WordBuild() { SX_sclose(); }
    WordBuild(const WordBuild&) = delete;
    WordBuild& operator=(const WordBuild&) = delete;

    void read(int book, genbook::GenBook& b) { genbook::read_book(*st, book, b); }

    // Runs `body`, which must end the run with error `code` and the message
    // `message` (for example "KVT0034").
    static void expect_error(const std::function<void()>& body, int code, const std::string& message) {
        bki_debug = 1;  // the error exit then names the code
        const testsupport::RunResult r = testsupport::run_captured(body);
        bki_debug = 0;
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find("errcode=" + std::to_string(code) + "."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
    chaindump::Chain chain() { return chaindump::dump(*st); }

    testsupport::TempDir dir;
    std::unique_ptr<BuildState> st = std::make_unique<BuildState>();
};
