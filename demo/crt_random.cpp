/*
 * Each call steps one shared state and returns its bits 16 to 30.
 */
#include "demo/crt_random.h"

static uint32_t crtRandomState = 1;

void crtSrand(uint32_t seed)
{
    crtRandomState = seed;
}

int crtRand()
{
    crtRandomState = crtRandomState * 214013u + 2531011u;
    return (int)((crtRandomState >> 16) & CRT_RAND_MAX);
}
