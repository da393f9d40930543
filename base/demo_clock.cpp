/*
 * Derives demo time and the frame's delta from a stored start tick, offset and previous frame
 * time, so startDemoClock has to run before the first advance.
 */
#include "base/demo_clock.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

uint32_t startTick = 0;
float demoTime = 0.0f;
float frameDelta = 0.0f;
float demoTimeOffset = 0.0f;
static float previousFrameTime = 0.0f;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

float ticksToSeconds(uint32_t now, uint32_t start)
{
    // Unsigned subtraction wraps: start 4294967290 and now 10 give 16 ticks, 0.016 seconds.
    uint32_t elapsed = now - start;
    return (float)(double)elapsed / 1000.0f;
}

void startDemoClock(uint32_t tick, float offset, float previousTime)
{
    startTick = tick;
    demoTimeOffset = offset;
    previousFrameTime = previousTime;
}

void setDemoTime(float time)
{
    demoTime = time;
    // Taken before previousFrameTime is overwritten; afterwards the delta would be 0.
    frameDelta = demoTime - previousFrameTime;
    previousFrameTime = demoTime;
}

void advanceDemoClock(uint32_t now)
{
    setDemoTime(ticksToSeconds(now, startTick) + demoTimeOffset);
}
