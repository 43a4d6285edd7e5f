// The bash completion script: a fixed part, the shell functions that do the
// work, and per program one function that hands them the program's table as
// words:
//
//   options   "NAME:KIND ..."        every option; KIND "flag" for one without a value
//   operands  "KIND ..."             the operands in order; "...": the last one repeats
//   keywords  "WORD:KIND:V,V ..."    Taviq32's keywords; WORD ends in "=" when it
//                                    takes a value, V the values to offer
//
// KIND is "text" (nothing to offer), "file", "directory" or "ext.GLOB"
// (files whose extension matches GLOB, in any letter case, and directories).
// The functions read the command line from COMP_LINE up to the cursor, so
// that a word holding "=" is seen whole whatever COMP_WORDBREAKS holds.
#include "cli/completion_script.h"

#include <cctype>

namespace cli {

namespace {

// Turns the command-line tables into one bash script: this fixed text, then a small wrapper
// function per program, registered with complete -F. The wrappers pass their table as
// single-quoted strings, which the shell functions split again at blanks, colons and commas, so
// names and values must hold none of these, nor a single quote. The wrappers call
// _taviq32_complete_tool and _taviq32_complete_keywords by name; rename them in both places. The
// text here must not contain a closing parenthesis directly before a double quote, which would end
// the raw string.
const char kFunctions[] = R"(# Bash completion for Taviq32 and its tools: their options, operands and
# Taviq32's keywords.  Made by taviq-completion-writer from the tools'
# command-line tables; changes belong in those tables.

# Sets cur (the word being completed, as typed) and words (the words before
# it, the program first) of the caller.
_taviq32_split_line() {
    local line=${COMP_LINE:0:COMP_POINT}
    read -ra words <<<"$line"
    cur=
    if [[ -n $line && $line != *[[:space:]] ]]; then
        cur=${words[-1]}
        unset 'words[-1]'
    fi
}

# Adds the candidates of kind $1 for the text $2 to COMPREPLY.
_taviq32_offer() {
    local kind=$1 text=$2
    case $kind in
        file) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$text") ;;
        directory) mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$text") ;;
        ext.*)
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$text")
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -X "!*.${kind#ext.}" -- "$text")
            ;;
        *) return ;;
    esac
    compopt -o filenames 2>/dev/null
    return 0
}

# Completes $2, a word "KEY=value", with the candidates of kind $1 and the
# values $3 (","-separated) for its value.  Bash replaces only the part
# after the "=" when "=" breaks words; else the whole word.
_taviq32_offer_value() {
    local kind=$1 key=${2%%=*}= text=${2#*=} value
    local -a values
    IFS=, read -ra values <<<"$3"
    for value in "${values[@]}"; do
        [[ ${value^^} == "${text^^}"* ]] && COMPREPLY+=("$value")
    done
    _taviq32_offer "$kind" "$text"
    if [[ $COMP_WORDBREAKS != *=* ]]; then
        local i
        for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$key${COMPREPLY[i]}; done
    fi
}

# A tool: $1 its options, $2 its operands.
_taviq32_complete_tool() {
    local cur spec word after= kind
    local -a words specs operands
    local -A kinds=()
    _taviq32_split_line
    COMPREPLY=()
    read -ra specs <<<"$1"
    read -ra operands <<<"$2"
    for spec in "${specs[@]}"; do kinds[${spec%%:*}]=${spec#*:}; done
    local i n=0 options_over=0
    for ((i = 1; i < ${#words[@]}; i++)); do
        word=${words[i]}
        if [[ -n $after ]]; then after=; continue; fi
        if ((!options_over)) && [[ $word == -- ]]; then options_over=1; continue; fi
        if ((!options_over)) && [[ $word == -?* ]]; then
            kind=${kinds[$word]:-flag}
            [[ $word != *=* && $kind != flag ]] && after=$kind
            continue
        fi
        ((n++))
    done
    if [[ -n $after ]]; then
        _taviq32_offer "$after" "$cur"
        return 0
    fi
    if ((!options_over)) && [[ $cur == --*=* ]]; then
        kind=${kinds[${cur%%=*}]:-flag}
        [[ $kind != flag ]] && _taviq32_offer_value "$kind" "$cur" ""
        return 0
    fi
    if ((!options_over)) && [[ $cur == -* ]]; then
        for word in "${!kinds[@]}"; do
            [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
        done
        return 0
    fi
    ((${#operands[@]})) || return 0
    local last=$((${#operands[@]} - 1))
    if ((n <= last)); then
        kind=${operands[n]}
    else
        kind=${operands[last]}
        [[ $kind == *... ]] || return 0
    fi
    _taviq32_offer "${kind%...}" "$cur"
    return 0
}

# Taviq32: $1 the file names in their places, $2 its keywords.  The first
# argument is always the bookshelf; the second, when no keyword, the index.
_taviq32_complete_keywords() {
    local cur spec word kind values
    local -a words operands keywords
    _taviq32_split_line
    COMPREPLY=()
    read -ra operands <<<"$1"
    read -ra keywords <<<"$2"
    local place=${#words[@]}
    if ((place == 1)); then
        _taviq32_offer "${operands[0]}" "$cur"
        return 0
    fi
    if [[ $cur == *=* ]]; then
        for spec in "${keywords[@]}"; do
            IFS=: read -r word kind values <<<"$spec"
            if [[ $word == *= && ${cur^^} == "$word"* ]]; then
                _taviq32_offer_value "$kind" "$cur" "$values"
                return 0
            fi
        done
        return 0
    fi
    for spec in "${keywords[@]}"; do
        word=${spec%%:*}
        [[ $word == "${cur^^}"* ]] && COMPREPLY+=("$word")
    done
    if ((place == 2)); then
        _taviq32_offer "${operands[1]}" "$cur"
    elif ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}
)";

// Builds a pattern that matches the extension in any letter case without changing the user's shell
// options: "BKI" becomes "[Bb][Kk][Ii]". _taviq32_offer puts it behind "!*." as the compgen
// filter, which drops the names that do not match.
std::string glob_any_case(const std::string& extension) {
    std::string glob;
    for (const char c : extension) {
        // isalpha, toupper and tolower are undefined for a negative char, hence the cast.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            glob += '[';
            glob += static_cast<char>(std::toupper(u));
            glob += static_cast<char>(std::tolower(u));
            glob += ']';
        } else {
            // A character without case stands for itself: "B2" would give "[Bb]2".
            glob += c;
        }
    }
    return glob;
}

// The words returned here must agree with the case labels in _taviq32_offer, which offers nothing
// for a word it does not know. A bookshelf gives "ext.[Bb][Kk][Ss]"; the shell strips "ext." and
// uses the rest as the pattern.
std::string kind_word(Kind kind) {
    // Without a default label the compiler can warn when a new Kind has no case.
    switch (kind) {
        case Kind::text: return "text";
        case Kind::file: return "file";
        case Kind::directory: return "directory";
        case Kind::bookshelf: return "ext." + glob_any_case("BKS");
        case Kind::index: return "ext." + glob_any_case("BKI");
        case Kind::book: return "ext." + glob_any_case("BOO");
    }
    // Reached only by a value outside the enumerators; "text" offers nothing.
    return "text";
}

// Replaces what is not a letter or digit by "_": "taviq-search" gives "_taviq32_taviq_search". Two
// programs whose names differ only in such characters would share one function name, and the later
// definition would win.
std::string function_name(const std::string& program) {
    std::string name = "_taviq32_";
    for (const char c : program) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// The position of a word is the operand's place on the command line, so the order must stay that
// of the table. For taviq-search the result is "ext.[Bb][Kk][Ii] text...".
std::string operand_words(const std::vector<Operand>& operands) {
    std::string out;
    // No blank before "...": the shell finds it as the ending of the kind and cuts it off. Beyond
    // the last place, only the last operand's mark decides whether more is offered.
    for (const Operand& op : operands)
        out += (out.empty() ? "" : " ") + kind_word(op.kind) + (op.repeated ? "..." : "");
    return out;
}

// Writes the wrapper of one tool, passing options first and operands second. For bookc these are
// "-h:flag --help:flag --version:flag" and "file ext.[Bb][Oo][Oo]".
std::string tool_function(const Tool& tool) {
    std::string options;
    auto add = [&](const std::string& name, const Option& o) {
        // The empty value name marks a flag, not the kind, which is text by default. The
        // difference matters to the shell: after "--max:text" it takes the next word as the value,
        // after "--count:flag" as a possible operand.
        options += (options.empty() ? "" : " ") + name + ":" + (o.value.empty() ? "flag" : kind_word(o.kind));
    };
    for (const Option& o : tool.options) add(o.name, o);
    for (const Option& o : common_options()) {
        // The table holds only the long name, while the parser also takes -h, so the short form is
        // added here.
        if (o.name == "--help") add("-h", o);
        add(o.name, o);
    }
    const std::string f = function_name(tool.name);
    // The function goes by its cleaned name, but complete needs the program's real name, hyphens
    // included. The single quotes keep bash from expanding the brackets of the patterns as file
    // names.
    return f + "() {\n    _taviq32_complete_tool '" + options + "' '" + operand_words(tool.operands) +
           "'\n}\ncomplete -F " + f + " " + tool.name + "\n";
}

// Writes the wrapper for the keyword command line. Its arguments are in the opposite order to
// those of tool_function(): operands first, then keywords, as _taviq32_complete_keywords expects.
std::string keyword_function(const KeywordCommand& command) {
    std::string keywords;
    for (const Keyword& k : command.keywords) {
        std::string values;
        for (const std::string& v : k.values) values += (values.empty() ? "" : ",") + v;
        // Both colons are written even when there are no values, so the shell can always split
        // three fields: "DEBUG:text:" or "KVTPATH=:directory:QUIRDEN". The "=" at the end of a
        // word tells it that a value follows.
        keywords += (keywords.empty() ? "" : " ") + k.word + ":" + kind_word(k.kind) + ":" + values;
    }
    const std::string f = function_name(command.name);
    return f + "() {\n    _taviq32_complete_keywords '" + operand_words(command.operands) + "' '" +
           keywords + "'\n}\ncomplete -F " + f + " " + command.name + "\n";
}

}  // namespace

// The pointers in the list must not be null, since each is dereferenced. Wrappers follow in list
// order, after the one for the keywords.
std::string bash_completion_script(const std::vector<const Tool*>& tools,
                                   const KeywordCommand& keywords) {
    std::string script = kFunctions;
    script += "\n" + keyword_function(keywords);
    for (const Tool* tool : tools) script += "\n" + tool_function(*tool);
    return script;
}

}  // namespace cli
