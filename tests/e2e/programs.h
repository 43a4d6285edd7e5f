// Running the programs of the build as a user runs them: Taviq32, bkidump
// and bookc, found next to the test program, started in a folder of the
// test's own with their standard output and standard error kept apart.
#pragma once

#include <string>
#include <vector>

namespace e2e {

struct ProgramRun {
    int rc = -1;      // the program's exit code; -1 when it did not exit normally
    std::string out;  // everything it wrote on standard output
    std::string err;  // everything it wrote on standard error (as text: CR LF comes as "\n")
};

// Runs `program` (a program of the test program's folder) with `args` in
// the folder `dir`.  No argument may hold a double quote.
ProgramRun run_program(const std::string& dir, const std::string& program,
                       const std::vector<std::string>& args);

// The names of the files in `dir`, sorted (no sub-folders).
std::vector<std::string> files_in(const std::string& dir);

// The lines of `text` (each without its line end).
std::vector<std::string> lines_of(const std::string& text);

// The text of message `id` of the message table, its "%s" or "%d" filled
// with `value`.
std::string message(unsigned id, const std::string& value = "");

}  // namespace e2e
