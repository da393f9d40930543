// The system's millisecond tick counter that drives the demo clock. A 32-bit count that
// wraps; users take differences as unsigned 32-bit numbers.
#pragma once

#include <cstdint>

uint32_t currentTick();

// Microseconds of the same monotonic clock, for measuring frame times.
uint64_t currentMicroseconds();
