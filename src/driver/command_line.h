// KVTBIMAI — the command line of Taviq32.
#pragma once

#include <cstdint>
#include <string>

// What the command line and the environment asked for.
struct RunOptions {
    std::string filename;        // bookshelf file name (".BKS" appended when it has no extension)
    std::string outbki;          // index name without extension, possibly empty
    std::string wq;              // work directory, possibly empty
    std::string path;            // book search path, possibly empty
    int32_t nvbuff = 24000;      // working storage size (one buffer per 4 units)
    std::string pszLexisName;    // lexis name recorded in the index and the bookshelf
    int16_t sRemoveBackupBKS = 0;  // 1: drop the backup copy of the bookshelf
};

// Largest working storage size: 65535 buffers of 4 units.
inline constexpr int32_t kLegalBuffLimit = 65535 * 4;

// Reads "KVTVBUFF" from the environment and every argument of argv[1..argc-1]
// (argv[1] is the bookshelf name and is tested like the others); sets the
// diagnostic switches.  May print message 9 and end the run with return code
// 2 when it cannot be fetched.  Expects argc >= 2.
RunOptions parse_command_line(int argc, char** argv);
