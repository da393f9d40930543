#include "base/clock.h"

#include <time.h>

uint64_t currentNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

uint32_t currentTick()
{
    // Truncated to 32 bits on purpose: the frame loop's wrap rule depends on it.
    return (uint32_t)(currentNanoseconds() / 1000000u);
}

uint64_t currentMicroseconds()
{
    return currentNanoseconds() / 1000u;
}
