// The list of every tool with a command-line table.
#include "cli/tool_tables.h"

namespace cli {

const std::vector<const Tool*>& all_tools() {
    static const std::vector<const Tool*> tools = {
        &bookc_tool(), &bookdump_tool(), &bkidump_tool(), &search_tool(),
#ifndef _WIN32
        &serve_tool(),  // the Windows build has no taviq-serve (README, "Windows build")
#endif
    };
    return tools;
}

}  // namespace cli
