// The bash completion script of Taviq32 and its tools, made from the
// command-line tables (tool_tables.h).
#pragma once

#include <string>
#include <vector>

#include "cli/tool_tables.h"

namespace cli {

// The script: shell functions that complete the options and operands of
// every tool in `tools` and the keywords and file names of `keywords`, and
// one "complete -F" line per program.  Sourced by bash (bash-completion
// loads it from its completions folder under each program's name).
std::string bash_completion_script(const std::vector<const Tool*>& tools,
                                   const KeywordCommand& keywords);

}  // namespace cli
