// Entry point: the command line, then start-up, the frame loop and shutdown.
#include <unistd.h>

#include <cstdio>

#include "app/capture.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/startup_timing.h"
#include "capture/jobs.h"
#include "capture/pieces.h"
#include "demo/sequencer.h"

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
    if (int code = prepareCapture(&options))
        return code;
    if (options.joinCount)
        return runJoin(&options);
    if (options.pieceCount && !preparePiece(&options)) {
        std::fprintf(stderr, "tanvelo: piece %d of %d holds no frames of this span\n", options.pieceIndex,
                     options.pieceCount);
        return 0;
    }
    int jobs = options.jobs == CAPTURE_JOBS_AUTO ? defaultCaptureJobs((int)sysconf(_SC_NPROCESSORS_ONLN)) : options.jobs;
    if (jobs > 1)
        return runCaptureJobs(&options, jobs);
    // Every frame of the production is preceded by a frame begin; when it reports the end,
    // its last frame is not presented.
    if (startDemo() && !beginFrame()) {
        while (!runDemoFrame() && !beginFrame()) {
        }
    }
    shutdownDemo();
}
