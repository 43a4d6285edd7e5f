// KVTBIMAI — program entry of Taviq32.
#include "driver/run_sequence.h"

int main(int argc, char** argv) { return taviq_main(argc, argv); }
