/*
 * A request only sets a flag; the next takeRequestedScreenshot call consumes it, picks a free file
 * name, reads the window's pixels and hands them to the registered writer.
 */
#include "edit/screenshot.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "base/log.h" // Required for: logMessage
#include "edit/transport.h"
#include "post/render_targets.h" // Required for: readWindowPixels

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
static ScreenshotWriter screenshotWriter = nullptr;
static int screenshotRequested = 0;

constexpr int MAX_SCREENSHOTS = 9999;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------
void setScreenshotWriter(ScreenshotWriter writer)
{
    screenshotWriter = writer;
}

void requestScreenshot()
{
    screenshotRequested = 1;
}

void takeRequestedScreenshot(float time, int width, int height)
{
    if (!screenshotRequested)
        return;
    // Cleared before any step can fail, so a failed attempt is dropped, not retried every frame.
    screenshotRequested = 0;
    char name[32] = "";
    for (int n = 1; n <= MAX_SCREENSHOTS && !name[0]; ++n) {
        std::snprintf(name, sizeof name, "edit_shot_%04d.png", n);
        // A taken name is emptied again, which keeps the loop going: with 0001 and 0002 present it
        // stops at 0003.
        if (access(name, F_OK) == 0)
            name[0] = '\0';
    }
    if (!name[0] || !screenshotWriter || width <= 0 || height <= 0) {
        logMessage("Edit: no screenshot taken (no free name or no writer)\n");
        return;
    }
    // The cast comes first so the product is computed in size_t, not int.
    std::vector<unsigned char> pixels((size_t)width * height * 3);
    readWindowPixels(width, height, pixels.data());
    // A writer result of 0 leaves without a log line.
    if (!screenshotWriter(name, width, height, pixels.data(), 1))
        return;
    char action[64];
    std::snprintf(action, sizeof action, "screenshot %s", name);
    logEditAction(action, time);
}
