// The pseudo-random generator of the platform the production was made on, so that the TV
// layout comes out the same here: a linear congruential state with results of 15 bits.
#pragma once

#include <cstdint>

constexpr int CRT_RAND_MAX = 0x7FFF;

void crtSrand(uint32_t seed);
int crtRand();
