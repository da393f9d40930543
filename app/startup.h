// Start-up, frame begin and shutdown of the demo, and the demo clock that all animation
// reads. Start-up runs the steps in a fixed order; the entry routine alternates beginFrame
// with the production's frame until either says stop.
#pragma once

#include <cstdint>

// Millisecond tick at the end of start-up: demoTime 0 is the start of the music.
extern uint32_t startTick;
// Seconds since startTick, updated once per frame by beginFrame.
extern float demoTime;
// demoTime minus the previous frame's demoTime (demoTime itself on the first frame).
extern float frameDelta;
// Seconds added to the clock (--start): demoTime begins there. 0 for a normal run.
extern float demoTimeOffset;

// 1 when the demo can run, 0 when start-up failed (shut down at once).
int startDemo();

// Events, error checks, buffer swap, depth clear, Escape, clock, sync tracks. Returns the
// window's close flag.
int beginFrame();

// Releases music and assets, terminates GLFW and exits with code 0.
[[noreturn]] void shutdownDemo();

// Swaps the buffers and clears the depth buffer.
void presentFrame();

// The clock rule: the difference taken as an unsigned 32-bit number, so a wrap of the tick
// counter between the two does not disturb it; through double to float, then / 1000.
float ticksToSeconds(uint32_t now, uint32_t start);

// Advances demoTime and frameDelta to the tick count now.
void advanceDemoClock(uint32_t now);

// Sets demoTime and frameDelta to this frame time (a capture's clock).
void setDemoTime(float time);
