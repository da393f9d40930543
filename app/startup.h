// Start-up, frame begin and shutdown of the demo. Start-up runs the steps in a fixed order;
// the entry routine alternates beginFrame with the production's frame until either says stop.
#pragma once

// 1 when the demo can run, 0 when start-up failed (shut down at once).
int startDemo();

// Events, error checks, buffer swap, depth clear, Escape, clock, sync tracks. Returns the
// window's close flag.
int beginFrame();

// Releases music and assets, terminates GLFW and exits with code 0.
[[noreturn]] void shutdownDemo();

// Swaps the buffers and clears the depth buffer.
void presentFrame();

// The loader's progress display: presents the frame drawn so far, then draws the bar at
// fraction done (black) and still to do (white) over a cleared picture.
void drawLoadingProgress(float fraction);
// The bar alone, over a cleared picture, not presented.
void drawProgressBar(float fraction);
