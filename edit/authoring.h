// Authoring mode (--edit): the transport keys, the on-screen state, camera recording and the
// live reload, wired into start-up and the frame loop through the few calls below. Nothing
// here runs without it, so a normal run draws and logs exactly as before.
#pragma once

#include <cstdint>

#include "edit/screenshot.h"

struct GLFWwindow;

// 1 once startAuthoring ran.
extern int authoringMode;

// After start-up, before the first frame begin: takes the window's key callback (keys it does
// not use go on to the tweak camera), the demo clock, the on-screen state and the live reload.
// Screenshots are written with writer.
void startAuthoring(GLFWwindow* window, ScreenshotWriter writer);

// The frame begin's demo time in authoring mode (paused, sought, looped).
float authoringFrameTime(uint32_t now);

// In the frame begin, before the tracks are evaluated: reloads what was saved, so that it shows
// in this frame.
void beginAuthoringFrame();

// After the production's frame, with what it returned: draws the on-screen state on top and
// returns the frame loop's stop flag. In authoring mode the production's end pauses instead.
int endAuthoringFrame(int demoEnded);
