// KVTGLOBL — process-wide diagnostic switches.
#include "core/switches.h"

int32_t bki_debug = 0;
int32_t bki_test = 0;
int32_t bki_msgs = 0;
int32_t bki_time = 0;
int32_t bki_part = 8;

// Repeats the initial values above; a changed default must be changed in both places.
void reset_switches() {
    bki_debug = 0;
    bki_test = 0;
    bki_msgs = 0;
    bki_time = 0;
    bki_part = 8;
}
