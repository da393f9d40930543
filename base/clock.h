// The system's monotonic clock: the millisecond tick that drives the demo clock, and finer
// readings of the same clock for measuring frames and start-up. The tick is a 32-bit count
// that wraps; users take differences as unsigned 32-bit numbers.
#pragma once

#include <cstdint>

uint32_t currentTick();

// Microseconds of the same monotonic clock, for measuring frame times.
uint64_t currentMicroseconds();

// Nanoseconds of the same monotonic clock, for the timing report.
uint64_t currentNanoseconds();
