// Running the programs of the build from the end-to-end tests.
#include "programs.h"

#include <algorithm>
#include <map>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "support/test_support.h"

namespace e2e {

namespace {

std::string quoted(const std::string& s) {
    if (s.find('"') != std::string::npos) throw std::invalid_argument("quote in argument: " + s);
    return "\"" + s + "\"";
}

}  // namespace

ProgramRun run_program(const std::string& dir, const std::string& program,
                       const std::vector<std::string>& args) {
    // Standard error goes to a file of a folder of its own, so that the
    // run's folder holds only what the program left there.
    const testsupport::TempDir errors;
    const std::string err_file = errors.file("stderr.txt");
    const std::string exe = (std::filesystem::current_path() / program).string();
#ifdef _WIN32
    std::string command = "cd /d " + quoted(dir) + " && " + quoted(exe);
#else
    std::string command = "cd " + quoted(dir) + " && " + quoted(exe);
#endif
    for (const std::string& a : args) command += " " + quoted(a);
    command += " 2>" + quoted(err_file);
#ifdef _WIN32
    command = "\"" + command + "\"";
#endif
    ProgramRun r;
    testsupport::RunResult run = testsupport::run_command(command);
    r.rc = run.rc;
    r.out = std::move(run.out);
    r.err = testsupport::read_file(err_file);
#ifdef _WIN32
    // Read as the output is: the program writes its lines as text.
    std::string text;
    for (size_t i = 0; i < r.err.size(); ++i)
        if (!(r.err[i] == '\r' && i + 1 < r.err.size() && r.err[i + 1] == '\n')) text += r.err[i];
    r.err = std::move(text);
#endif
    return r;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (!e.is_directory()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string message(unsigned id, const std::string& value) {
    static const std::map<unsigned, std::string> table = {
#define KVT_MSG(n, text) {n, text},
#include "messages/message_table.inc"
#undef KVT_MSG
    };
    std::string t = table.at(id);
    for (const char* slot : {"%s", "%d"})
        if (const size_t at = t.find(slot); at != std::string::npos) t.replace(at, 2, value);
    return t;
}

}  // namespace e2e
