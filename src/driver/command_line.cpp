// KVTBIMAI — command line and run sequence.
#include "driver/command_line.h"

int taviq_main(int, char**) { return 1; }
