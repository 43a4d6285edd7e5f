// KVTBIMAI — program entry of Taviq32.
#include "driver/command_line.h"

int main(int argc, char** argv) { return taviq_main(argc, argv); }
