#include "edit/authoring.h"

#include <GLFW/glfw3.h>

#include <cmath>

#include "base/clock.h"       // Required for: currentTick, currentMicroseconds
#include "base/demo_clock.h"  // Required for: demoTime, startTick, demoTimeOffset
#include "base/log.h"         // Required for: logMessage
#include "base/window_size.h" // Required for: windowWidth, windowHeight
#include "edit/camera_recording.h"
#include "edit/hud.h"
#include "edit/live_reload.h"
#include "edit/screenshot.h"
#include "edit/transport.h"
#include "render/camera.h"        // Required for: GLFWwindow, onKey
#include "timeline/sync_tracks.h" // Required for: syncRowsPerBeat

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
int authoringMode = 0;

// Wall-clock time of the previous frame begin, for the frame time shown.
static uint64_t previousFrameMicroseconds = 0;

//----------------------------------------------------------------------------------
// Module Functions Definition: keys
//----------------------------------------------------------------------------------
static int beatRows()
{
    return syncRowsPerBeat > 0 ? syncRowsPerBeat : 1;
}

static void keyPause(int)
{
    togglePause(currentTick());
}

// Shift is the tweak camera's speed key as well; here it only makes the step a beat.
static void keyBack(int mods)
{
    seekStep(currentTick(), (mods & GLFW_MOD_SHIFT) ? -beatRows() : -1);
}

static void keyForward(int mods)
{
    seekStep(currentTick(), (mods & GLFW_MOD_SHIFT) ? beatRows() : 1);
}

static void keyPageBack(int)
{
    seekStep(currentTick(), -PAGE_BEATS * beatRows());
}

static void keyPageForward(int)
{
    seekStep(currentTick(), PAGE_BEATS * beatRows());
}

static void keyHome(int)
{
    seekToStart(currentTick());
}

static void keyLoop(int)
{
    markLoop(currentTick());
}

static void keyHud(int)
{
    hudVisible = !hudVisible;
}

static void keyRecord(int)
{
    recordCamera(demoTime);
}

static void keyScreenshot(int)
{
    requestScreenshot();
}

struct AuthoringKey {
    int key;
    int repeats; // a held key acts again at the keyboard's repeat rate
    void (*action)(int mods);
};

// None of these is a key of the tweak camera, which gets every other key.
constexpr AuthoringKey AUTHORING_KEYS[] = {
    {GLFW_KEY_SPACE, 0, keyPause},
    {GLFW_KEY_LEFT, 1, keyBack},
    {GLFW_KEY_RIGHT, 1, keyForward},
    {GLFW_KEY_PAGE_UP, 1, keyPageBack},
    {GLFW_KEY_PAGE_DOWN, 1, keyPageForward},
    {GLFW_KEY_HOME, 0, keyHome},
    {GLFW_KEY_B, 0, keyLoop},
    {GLFW_KEY_H, 0, keyHud},
    {GLFW_KEY_ENTER, 0, keyRecord},
    {GLFW_KEY_KP_ENTER, 0, keyRecord},
    {GLFW_KEY_F12, 0, keyScreenshot},
};

static void onAuthoringKey(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    for (const AuthoringKey& k : AUTHORING_KEYS) {
        if (k.key != key)
            continue;
        if (action == GLFW_PRESS || (action == GLFW_REPEAT && k.repeats))
            k.action(mods);
        return;
    }
    onKey(window, key, scancode, action, mods);
}

//----------------------------------------------------------------------------------
// Module Functions Definition: wiring
//----------------------------------------------------------------------------------
void startAuthoring(GLFWwindow* window, ScreenshotWriter writer)
{
    authoringMode = 1;
    setScreenshotWriter(writer);
    glfwSetKeyCallback(window, onAuthoringKey);
    startTransport(startTick, demoTimeOffset);
    startHud();
    startLiveReload();
    logMessage(
        "Edit: authoring mode. Space = pause, Left/Right = row (Shift: beat), "
        "PageUp/PageDown = 8 beats, Home = start, B = loop, H = on-screen state, "
        "Tab = tweak camera, Enter = record it, F12 = screenshot\n");
}

float authoringFrameTime(uint32_t now)
{
    return transportTime(now);
}

void beginAuthoringFrame()
{
    pollLiveReload();
    uint64_t now = currentMicroseconds();
    if (previousFrameMicroseconds)
        noteHudFrameTime((float)(now - previousFrameMicroseconds) / 1000.0f);
    previousFrameMicroseconds = now;
}

int endAuthoringFrame(int demoEnded)
{
    if (!authoringMode)
        return demoEnded;
    if (demoEnded)
        pauseAtEnd(demoTime);
    drawHud();
    takeRequestedScreenshot(demoTime, windowWidth, windowHeight);
    return 0;
}
