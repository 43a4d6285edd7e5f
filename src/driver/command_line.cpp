// KVTBIMAI — the command line of Taviq32.
//
// The first argument names the bookshelf; every argument (the first
// included) is then tested against the keywords in a fixed order, case
// insensitively.  An argument in second position that is no keyword names the
// index; any other argument that is no keyword is ignored, with one line on
// standard error that says so.
#include "driver/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/text_compare.h"
#include "core/switches.h"
#include "platform/paths.h"

namespace {

bool equals_nocase(const char* arg, const char* word) { return strcmpI(arg, word) == 0; }

// True when `text` begins with `prefix`, in any letter case.
bool starts_nocase(const char* text, const char* prefix) {
    return strcmpNI(text, prefix, std::strlen(prefix)) == 0;
}

// The value after `keyword` when `arg` begins with it (any letter case).
const char* value_after(const char* arg, const char* keyword) {
    return starts_nocase(arg, keyword) ? arg + std::strlen(keyword) : nullptr;
}

// Decimal value of a text as the classic atoi reads it: leading blanks and a
// sign, then digits; anything else reads as 0.  Clamped to 32 bits.
int32_t decimal_value(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Position of the last directory separator, or npos.
std::string::size_type last_sep(const std::string& name) { return platform::last_separator(name); }

}  // namespace

RunOptions parse_command_line(int argc, char** argv) {
    RunOptions opt;
    if (const char* env = std::getenv("KVTVBUFF")) {
        const int32_t v = decimal_value(env);
        if (v >= 50) opt.nvbuff = v;
    }
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* v;
        if (equals_nocase(arg, "DEBUG")) {
            bki_debug = 1;
        } else if (equals_nocase(arg, "TESTBKI")) {
            bki_test = 1;
        } else if (equals_nocase(arg, "MSGS")) {
            bki_msgs = 1;
        } else if (equals_nocase(arg, "TIME")) {
            bki_time = 1;
        } else if ((v = value_after(arg, "PART="))) {
            const int32_t parts = decimal_value(v);
            bki_part = (parts < 1 || parts > 8) ? 8 : parts;
        } else if ((v = value_after(arg, "KVTVBUFF="))) {
            opt.nvbuff = decimal_value(v);
        } else if ((v = value_after(arg, "KVTPATH="))) {
            if (starts_nocase(v, "QUIRDEN")) {
                const char* global = std::getenv("QUIRDEN");
                opt.path = global ? global : "";
                msg_print_plain(9);
                msg_end_if_failed();
            } else {
                opt.path = v;
            }
        } else if ((v = value_after(arg, "FM="))) {
            opt.path = v;
        } else if ((v = value_after(arg, "KVTWORK="))) {
            opt.wq = v;
        } else if ((v = value_after(arg, "KVTLEXIS="))) {
            opt.pszLexisName = v;
        } else if ((v = value_after(arg, "KVTBKSBACKUP="))) {
            if (starts_nocase(v, "NO")) opt.sRemoveBackupBKS = 1;
        } else if (i == 2) {
            opt.outbki = arg;
        } else if (i > 2) {
            // Ignored as ever, but said: a misspelt keyword would otherwise
            // pass unnoticed.
            report_line(std::string(arg) + ": ignored (neither a keyword nor the bookshelf or index name)");
        }
    }

    // Bookshelf name: ".BKS" unless the last component already has a period.
    opt.filename = argv[1];
    const auto sep = last_sep(opt.filename);
    const auto dot = opt.filename.rfind('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) opt.filename += ".BKS";

    // Index name: without its extension.
    if (!opt.outbki.empty()) {
        const auto isep = last_sep(opt.outbki);
        const auto idot = opt.outbki.rfind('.');
        if (idot != std::string::npos && (isep == std::string::npos || idot > isep)) {
            opt.outbki.erase(idot);
        }
    }

    if (opt.nvbuff > kLegalBuffLimit) opt.nvbuff = kLegalBuffLimit;
    return opt;
}
