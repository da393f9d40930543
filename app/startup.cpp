#include "app/startup.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>

#include "app/clock.h"
#include "app/log.h"
#include "app/startup_timing.h"
#include "app/window.h"
#include "assets/descriptor.h"
#include "timeline/music.h"
#include "timeline/sync_tracks.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

uint32_t startTick = 0;
float demoTime = 0.0f;
float frameDelta = 0.0f;
static float previousFrameTime = 0.0f;

//----------------------------------------------------------------------------------
// Demo clock
//----------------------------------------------------------------------------------

float ticksToSeconds(uint32_t now, uint32_t start)
{
    uint32_t elapsed = now - start;
    return (float)(double)elapsed / 1000.0f;
}

void advanceDemoClock(uint32_t now)
{
    demoTime = ticksToSeconds(now, startTick);
    frameDelta = demoTime - previousFrameTime;
    previousFrameTime = demoTime;
}

//----------------------------------------------------------------------------------
// Start-up, frame begin, shutdown
//----------------------------------------------------------------------------------

int startDemo()
{
    // 1. The production's tables.
    currentDescriptor = &demoDescriptor;

    // 2. Log header, GLFW, setup dialog, window, context, GL state, camera.
    uint64_t step = timingNow();
    if (!initWindow())
        return 0;
    step = addStepTime(TIMING_WINDOW, step);

    // 3. Assets with all kinds (then the descriptor's processData).

    step = finishLoadingStep(step);

    // 4. Sync device and tracks.
    createSyncDevice();
    step = addStepTime(TIMING_SYNC_TRACKS, step);

    // 5. Post-processing chain at the window size.

    step = addStepTime(TIMING_POST_SETUP, step);

    // 6. Music: a name that does not fit the path buffer is refused and the demo runs silent.
    if (currentDescriptor->musicFile) {
        char musicPath[DATA_PATH_SIZE];
        if (!dataPath(musicPath, currentDescriptor->musicFile) || !startMusic(musicPath))
            logMessage("Music %s not played, the demo runs silent\n", currentDescriptor->musicFile);
    }

    addStepTime(TIMING_MUSIC_START, step);

    // 7. Demo time 0 is here, right after the music started.
    startTick = currentTick();
    previousFrameTime = 0.0f;

    // 8.
    checkGlError();
    return 1;
}

void presentFrame()
{
    glfwSwapBuffers(demoWindow);
    glClear(GL_DEPTH_BUFFER_BIT);
}

int beginFrame()
{
    // 1. The key and size callbacks run in here.
    glfwPollEvents();
    // 2.
    checkGlError();
    // 3, 4. Present what was drawn since the last call; the colour buffer is left for the
    // production to overwrite.
    presentFrame();
    // 5.
    checkGlError();
    // 6.
    if (glfwGetKey(demoWindow, GLFW_KEY_ESCAPE) == GLFW_PRESS)
        glfwSetWindowShouldClose(demoWindow, GLFW_TRUE);
    // 7, 8.
    advanceDemoClock(currentTick());
    // 9. Every sync track at demoTime.
    evaluateSyncTracks();

    // 10.
    return glfwWindowShouldClose(demoWindow);
}

void shutdownDemo()
{
    // 1. The music, if one is held.
    releaseMusic();

    // 2. Every asset kind, then the descriptor's releaseData.

    writeTimingReport();

    // 3. Destroys the window and its context.
    glfwTerminate();
    std::exit(0);
}
