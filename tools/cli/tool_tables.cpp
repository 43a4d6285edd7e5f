// The list of every tool with a command-line table.
#include "cli/tool_tables.h"

namespace cli {

const std::vector<const Tool*>& all_tools() {
    static const std::vector<const Tool*> tools = {&bookc_tool(), &bookdump_tool(), &bkidump_tool(),
                                                   &search_tool()};
    return tools;
}

}  // namespace cli
