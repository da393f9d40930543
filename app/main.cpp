// Entry point: the command line, then start-up, the frame loop and shutdown.
#include <unistd.h>

#include <cstdio>

#include "app/options.h"
#include "app/startup.h"
#include "app/window.h"
#include "base/timing.h"       // Required for: markProcessStart
#include "capture/capture.h"   // Required for: CaptureSettings, prepareCapture
#include "capture/jobs.h"      // Required for: CaptureSettings, defaultCaptureJobs, runCaptureJobs
#include "capture/pieces.h"    // Required for: CaptureSettings, runJoin, preparePiece
#include "capture/png_image.h" // Required for: writePngImage
#include "demo/sequencer.h"    // Required for: runDemoFrame
#include "edit/authoring.h"    // Required for: startAuthoring, endAuthoringFrame

static CaptureSettings captureSettings(const Options* o)
{
    CaptureSettings settings;
    settings.captureDir = o->captureDir;
    settings.videoFile = o->videoFile;
    settings.width = o->width;
    settings.height = o->height;
    settings.fps = o->fps;
    settings.fromSeconds = o->fromSeconds;
    settings.toSeconds = o->toSeconds;
    settings.pieceIndex = o->pieceIndex;
    settings.pieceCount = o->pieceCount;
    return settings;
}

int main(int argc, char** argv)
{
    markProcessStart();
    switch (parseOptions(argc, argv, &options)) {
    case OPTIONS_DONE:
        return 0;
    case OPTIONS_ERROR:
        return 2;
    case OPTIONS_RUN:
        break;
    }
    // Capture folders and ffmpeg are checked before any window opens.
    CaptureSettings capture = captureSettings(&options);
    if (int code = prepareCapture(&capture))
        return code;
    if (options.joinCount)
        return runJoin(&capture, options.joinCount);
    if (options.pieceCount && !preparePiece(&capture)) {
        std::fprintf(stderr, "tanvelo: piece %d of %d holds no frames of this span\n", options.pieceIndex,
                     options.pieceCount);
        return 0;
    }
    int jobs =
        options.jobs == CAPTURE_JOBS_AUTO ? defaultCaptureJobs((int)sysconf(_SC_NPROCESSORS_ONLN)) : options.jobs;
    if (jobs > 1)
        return runCaptureJobs(&capture, jobs);
    // Every frame of the production is preceded by a frame begin; when it reports the end,
    // its last frame is not presented (authoring mode holds there instead).
    int started = startDemo();
    if (started && options.edit)
        startAuthoring(demoWindow, writePngImage);
    if (started && !beginFrame()) {
        while (!endAuthoringFrame(runDemoFrame()) && !beginFrame()) {
        }
    }
    shutdownDemo();
}
