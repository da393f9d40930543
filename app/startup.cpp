#include "app/startup.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdlib>

#include "app/options.h"
#include "app/window.h"
#include "assets/asset_loader.h"   // Required for: loadAssets, unloadAssets
#include "assets/asset_prefetch.h" // Required for: startAssetPrefetch, finishAssetPrefetch
#include "assets/descriptor.h" // Required for: DATA_PATH_SIZE, currentDescriptor, demoDescriptor, currentAssetTable, ...
#include "base/clock.h"        // Required for: currentNanoseconds, currentTick, currentMicroseconds
#include "base/demo_clock.h"   // Required for: startDemoClock, setDemoTime, demoTime, advanceDemoClock
#include "base/log.h"          // Required for: logMessage, checkGlError
#include "base/timing.h"       // Required for: addStepTime, TIMING_WINDOW, finishLoadingStep, TIMING_SYNC_TRACKS, ...
#include "base/window_size.h"  // Required for: windowWidth, windowHeight
#include "capture/capture.h"   // Required for: captureRun, startCapture, captureFrameTime, captureFrame, ...
#include "demo/sequencer.h"    // Required for: warmUpScenes, skipDemoFrame, lastSceneNumber
#include "edit/authoring.h"    // Required for: authoringMode, authoringFrameTime, beginAuthoringFrame
#include "post/compositor.h"   // Required for: postWidth, postHeight
#include "post/post_chain.h"   // Required for: initPostProcessing
#include "render/material.h"   // Required for: BLEND_OPAQUE
#include "render/overlay.h"    // Required for: drawOverlay, drawLetterbox (the progress bar)
#include "timeline/music.h"    // Required for: prepareMusicOutput, startMusicAt, releaseMusic
#include "timeline/sync_tracks.h" // Required for: createSyncDevice, evaluateSyncTracks

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

// Frame begins so far; the first one comes before the production's first frame.
static int framesBegun = 0;
// Where the frame being drawn began, for the timing report.
static uint64_t frameTimingStart = 0;
// The music file's path, also for the capture's WAV file; empty without music.
static char musicPath[DATA_PATH_SIZE];

//----------------------------------------------------------------------------------
// Start-up, frame begin, shutdown
//----------------------------------------------------------------------------------

int startDemo()
{
    // The production's tables.
    currentDescriptor = &demoDescriptor;
    currentAssetTable = assetTable;

    // Log header, GLFW, setup dialog, window, context, GL state, camera. The asset files
    // are read meanwhile on a worker, for the loaders to upload.
    uint64_t step = currentNanoseconds();
    startAssetPrefetch(currentAssetTable, ASSET_ALL);
    // A capture plays nothing; it decodes the music into its own files.
    if (!captureRun.active && currentDescriptor->musicFile)
        prepareMusicOutput();
    if (!initWindow()) {
        finishAssetPrefetch();
        return 0;
    }
    step = addStepTime(TIMING_WINDOW, step);

    // Assets with all kinds (then the descriptor's processData).
    assetProgress = drawLoadingProgress;
    loadAssets(ASSET_ALL);
    step = finishLoadingStep(step);

    // Sync device and tracks.
    createSyncDevice();
    step = addStepTime(TIMING_SYNC_TRACKS, step);

    // Post-processing chain at the window size.
    postWidth = windowWidth;
    postHeight = windowHeight;
    initPostProcessing(postWidth, postHeight);
    step = addStepTime(TIMING_POST_SETUP, step);

    // Behind the finished progress bar: every scene once, then the bar again over it.
    warmUpScenes();
    drawProgressBar(1.0f);
    step = addStepTime(TIMING_WARM_UP, step);

    // Music: a name that does not fit the path buffer is refused and the demo runs silent.
    // A capture plays nothing; it decodes the music into its own files. --start seeks the
    // music to the demo time at which the clock begins.
    musicPath[0] = '\0';
    if (currentDescriptor->musicFile && !dataPath(musicPath, currentDescriptor->musicFile))
        musicPath[0] = '\0';
    if (captureRun.active) {
        if (!startCapture(demoWindow, musicPath[0] ? musicPath : nullptr))
            return 0;
    } else if (currentDescriptor->musicFile) {
        int offsetMs = (int)std::lround(options.startSeconds * 1000.0);
        if (!musicPath[0] || !startMusicAt(musicPath, offsetMs))
            logMessage("Music %s not played, the demo runs silent\n", currentDescriptor->musicFile);
    }

    addStepTime(TIMING_MUSIC_START, step);

    // Demo time 0 (or --start) is here, right after the music started.
    float offset = captureRun.active ? 0.0f : (float)options.startSeconds;
    startDemoClock(currentTick(), offset, captureRun.active ? captureFrameTime(0) : offset);
    framesBegun = 0;
    // A piece of a capture begins in the middle: the frames before it leave their state
    // behind (dancers, camera, the scene before) as in a run from the span's first frame.
    for (int frame = 0; frame < captureRun.firstFrame; ++frame) {
        setDemoTime(captureFrameTime(frame));
        evaluateSyncTracks();
        skipDemoFrame();
    }
    resetFrameStats();

    checkGlError();
    return 1;
}

void drawLoadingProgress(float p)
{
    presentFrame();
    drawProgressBar(p);
}

void drawProgressBar(float p)
{
    glClear(GL_COLOR_BUFFER_BIT);
    Texture untextured[1] = {0};
    drawOverlay(untextured, 1, p * 0.5f, 0.33f, p, 0.01f, 0x000000FFu, BLEND_OPAQUE, -1);
    drawOverlay(untextured, 1, 1.0f - (1.0f - p) * 0.5f, 0.33f, 1.0f - p, 0.01f, 0xFFFFFFFFu, BLEND_OPAQUE, -1);
    drawLetterbox();
}

void presentFrame()
{
    glfwSwapBuffers(demoWindow);
    glClear(GL_DEPTH_BUFFER_BIT);
}

int beginFrame()
{
    // The key and size callbacks run in here.
    glfwPollEvents();
    checkGlError();
    // The frame drawn since the last call ends here, before a capture reads it back.
    if (framesBegun > 0) {
        if (timingEnabled()) {
            glFinish();
            recordFrameTime(lastSceneNumber(), demoTime, frameTimingStart, currentNanoseconds());
        }
        markFirstFrame();
    }
    // A capture takes the finished frame from the back buffer before it is presented; the
    // first frame begin comes before any frame of the production.
    int stop = 0;
    if (captureRun.active && framesBegun > 0 && !captureFrame())
        stop = 1;
    frameTimingStart = currentNanoseconds();
    // Present what was drawn since the last call; the colour buffer is left for the
    // production to overwrite.
    presentFrame();
    checkGlError();
    if (glfwGetKey(demoWindow, GLFW_KEY_ESCAPE) == GLFW_PRESS)
        glfwSetWindowShouldClose(demoWindow, GLFW_TRUE);
    // The demo clock: a capture steps exactly one frame of its rate and ends at --to.
    if (captureRun.active) {
        int frame = captureRun.firstFrame + framesBegun;
        if (captureFrameIsPastEnd(frame))
            stop = 1;
        setDemoTime(captureFrameTime(frame));
    } else if (authoringMode) {
        setDemoTime(authoringFrameTime(currentTick()));
    } else {
        advanceDemoClock(currentTick());
    }
    ++framesBegun;
    recordFrameBegin(currentMicroseconds());
    // Authoring mode reloads what was saved first, so that it shows in this very frame.
    if (authoringMode)
        beginAuthoringFrame();
    // Every sync track at demoTime.
    evaluateSyncTracks();

    return glfwWindowShouldClose(demoWindow) || stop;
}

void shutdownDemo()
{
    writeTimingReport();
    if (frameStats.started)
        logFrameStats();
    // A capture's files are finished first; its failures give exit code 1.
    int exitCode = finishCapture(musicPath[0] ? musicPath : nullptr);

    // The music, if one is held.
    releaseMusic();

    // Every asset kind, then the descriptor's releaseData.
    unloadAssets(ASSET_ALL);

    // Destroys the window and its context.
    glfwTerminate();
    std::exit(exitCode);
}
