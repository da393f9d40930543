// The demo clock that all animation reads. Demo time 0 is the start of the music; each frame
// begin advances the clock once from the millisecond tick, or sets it (a capture's clock).
#pragma once

#include <cstdint>

// Millisecond tick at the end of start-up: demoTime 0 is the start of the music.
extern uint32_t startTick;
// Seconds since startTick, updated once per frame by the frame begin.
extern float demoTime;
// demoTime minus the previous frame's demoTime (demoTime itself on the first frame).
extern float frameDelta;
// Seconds added to the clock (--start): demoTime begins there. 0 for a normal run.
extern float demoTimeOffset;

// The clock rule: the difference taken as an unsigned 32-bit number, so a wrap of the tick
// counter between the two does not disturb it; through double to float, then / 1000.
float ticksToSeconds(uint32_t now, uint32_t start);

// Starts the clock at tick with the offset; the first frame's delta is taken from
// previousTime.
void startDemoClock(uint32_t tick, float offset, float previousTime);

// Advances demoTime and frameDelta to the tick count now.
void advanceDemoClock(uint32_t now);

// Sets demoTime and frameDelta to this frame time (a capture's clock).
void setDemoTime(float time);
