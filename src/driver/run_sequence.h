// KVTBIMAI — the run sequence of Taviq32.
#pragma once

// Runs the tool with the given arguments (argv[0] is the program name) and
// returns the process return code: 0 success, 1 usage or failure, 2 a
// progress message could not be fetched.
int taviq_main(int argc, char** argv);
