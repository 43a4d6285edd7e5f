// Help text, version line and CLI11 parsing of a tool's command line, all
// from the tool's table.
#include "cli/tool_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "core/version.h"

namespace cli {

namespace {

constexpr size_t kHelpColumnMax = 18;  // option help starts here at the latest

// The tool's options, then those every tool takes.
std::vector<const Option*> every_option(const Tool& tool) {
    std::vector<const Option*> all;
    for (const Option& o : tool.options) all.push_back(&o);
    for (const Option& o : common_options()) all.push_back(&o);
    return all;
}

const Option* find_option(const Tool& tool, const std::string& name) {
    for (const Option* o : every_option(tool))
        if (o->name == name) return o;
    return nullptr;
}

std::string label(const Option& o) {
    return shown_name(o) + (o.value.empty() ? "" : " " + o.value);
}

// The help lines of one option, the first behind its label.
void add_option_lines(std::string& out, const Option& o, size_t column) {
    std::string head = "  " + label(o);
    size_t start = 0;
    bool first = true;
    while (start <= o.help.size()) {
        size_t end = o.help.find('\n', start);
        if (end == std::string::npos) end = o.help.size();
        if (first && head.size() + 2 > column) {
            out += head + "\n";  // a label too long for the column: help below it
            head.clear();
        }
        std::string line = first ? head : std::string();
        line.resize(column, ' ');
        out += line + o.help.substr(start, end - start) + "\n";
        first = false;
        start = end + 1;
    }
}

}  // namespace

const std::vector<Option>& common_options() {
    static const std::vector<Option> options = {
        {"--help", "", "this text"},
        {"--version", "", "the program's name and version"},
    };
    return options;
}

std::string shown_name(const Option& option) {
    return option.name == "--help" ? "-h, --help" : option.name;
}

std::string help_text(const Tool& tool) {
    std::string out;
    for (size_t i = 0; i < tool.usage.size(); ++i)
        out += (i == 0 ? "usage: " : "       ") + tool.name + " " + tool.usage[i] + "\n";
    out += tool.about;
    size_t column = 0;
    for (const Option* o : every_option(tool)) column = std::max(column, label(*o).size() + 4);
    column = std::min(column, kHelpColumnMax);
    for (const Option* o : every_option(tool)) add_option_lines(out, *o, column);
    return out + tool.notes;
}

std::string version_line(const Tool& tool) { return tool.name + " " + kvt::kVersion; }

// Where CLI11 puts what it reads: option values and operands by name.
// (std::map keeps the addresses CLI11 writes to.)
struct CommandLine::Values {
    std::map<std::string, std::string> options;
    std::map<std::string, std::string> operand;                 // of one place
    std::map<std::string, std::vector<std::string>> operands;   // repeated
};

CommandLine::CommandLine(const Tool& tool)
    : tool_(tool), app_(std::make_unique<CLI::App>("", tool.name)), values_(std::make_unique<Values>()) {
    CLI::App& app = *app_;
    // "/name" is a file name, never an option (CLI11 reads "/opt" as an
    // option on Windows unless told not to).
    app.allow_windows_style_options(false);
    app.set_help_flag("-h,--help");
    app.set_version_flag("--version", version_line(tool));
    for (const Option& o : tool.options) {
        if (o.value.empty()) {
            app.add_flag(o.name)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        } else {
            app.add_option(o.name, values_->options[o.name])
                ->type_name(o.value)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
    }
    // Operands are CLI11 positionals under names of their own: an operand's
    // name ("INDEX.BKI") is for people.
    for (size_t i = 0; i < tool.operands.size(); ++i) {
        const Operand& op = tool.operands[i];
        const std::string name = "operand" + std::to_string(i);
        if (op.repeated)
            app.add_option(name, values_->operands[op.name]);
        else
            app.add_option(name, values_->operand[op.name]);
    }
}

CommandLine::~CommandLine() = default;

std::optional<int> CommandLine::parse(int argc, const char* const* argv) {
    try {
        app_->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        const std::string text = help_text(tool_);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    } catch (const CLI::CallForVersion& v) {
        std::printf("%s\n", v.what());
        return 0;
    } catch (const CLI::ExtrasError&) {
        const std::vector<std::string> extra = app_->remaining();
        if (extra.empty()) return wrong("unexpected arguments");
        const std::string& first = extra.front();
        return wrong((first.size() > 1 && first[0] == '-' ? "unknown option " : "unexpected argument ") +
                     first);
    } catch (const CLI::ArgumentMismatch& e) {
        // "--max: 1 required N missing": an option without its value.
        const std::string what = e.what();
        const Option* o = find_option(tool_, what.substr(0, what.find(':')));
        if (o && !o->value.empty()) return wrong(o->name + " needs its value " + o->value);
        return wrong(what);
    } catch (const CLI::ParseError& e) {
        return wrong(e.what());
    }
    return std::nullopt;
}

bool CommandLine::given(const std::string& option) const {
    if (!find_option(tool_, option)) throw std::logic_error(tool_.name + " has no option " + option);
    return app_->count(option) > 0;
}

std::string CommandLine::value(const std::string& option) const {
    const auto it = values_->options.find(option);
    if (it == values_->options.end())
        throw std::logic_error(tool_.name + " has no option with a value named " + option);
    return it->second;
}

std::vector<std::string> CommandLine::operands(const std::string& name) const {
    const auto it = values_->operands.find(name);
    if (it == values_->operands.end())
        throw std::logic_error(tool_.name + " has no repeated operand " + name);
    return it->second;
}

std::string CommandLine::operand(const std::string& name) const {
    const auto it = values_->operand.find(name);
    if (it == values_->operand.end()) throw std::logic_error(tool_.name + " has no operand " + name);
    return it->second;
}

int CommandLine::wrong(const std::string& why) const {
    std::fprintf(stderr, "%s: %s (%s --help shows the usage)\n", tool_.name.c_str(), why.c_str(),
                 tool_.name.c_str());
    return 2;
}

}  // namespace cli
