// taviq-completion-writer OUT: writes the bash completion script of Taviq32
// and its tools (completion_script.h) to the file OUT.  Run by the build.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/completion_script.h"
#include "cli/tool_tables.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: taviq-completion-writer OUT\n";
        return 2;
    }
    const std::string script = cli::bash_completion_script(cli::all_tools(), cli::taviq32_command());
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out.write(script.data(), static_cast<std::streamsize>(script.size())) || !out.flush()) {
        std::cerr << argv[1] << ": cannot write the script\n";
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
