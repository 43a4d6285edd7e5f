// The list of every tool with a command-line table, and the options that
// several tables share.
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

Option book_shelf_option() {
    return {"--shelf", "FILE", "find the books through this bookshelf (its qualifiers)",
            Kind::bookshelf};
}

Option book_path_option() {
    return {"--path", "DIRS",
            "look for the books along these directories, separated\n"
            "by \";\" (default: the environment variable KVTPATH;\n"
            "without either, the current directory)",
            Kind::directory};
}

}  // namespace cli
