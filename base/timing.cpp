#include "base/timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

// Report names, in the order of TimingStep.
static const char* const STEP_NAMES[TIMING_STEP_COUNT] = {
    "window",          "load_shaders",  "load_meshes", "load_textures", "load_progress",
    "data_processing", "sync_tracks",   "post_setup",  "music_start",   "first_frame",
};

struct FrameSample {
    int scene;
    float milliseconds;
    float demoSeconds;
};

static struct {
    const char* reportPath; // null: no report
    uint64_t processStart;
    uint64_t lastStep;      // end of the last start-up step
    uint64_t firstFrame;    // 0 until the first frame is done
    uint64_t steps[TIMING_STEP_COUNT];
    int frameCount;         // samples kept; later frames are not kept
    FrameSample frames[TIMING_MAX_FRAMES];
} timing;

static void writeReport(int withFrames);

//----------------------------------------------------------------------------------
// Clock and steps
//----------------------------------------------------------------------------------

uint64_t timingNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000u + (uint64_t)now.tv_nsec;
}

void markProcessStart()
{
    timing.reportPath = std::getenv("TANVELO_TIMING");
    if (timing.reportPath && !timing.reportPath[0])
        timing.reportPath = nullptr;
    timing.processStart = timingNow();
}

int timingEnabled() { return timing.reportPath != nullptr; }

uint64_t addStepTime(TimingStep step, uint64_t since)
{
    uint64_t now = timingNow();
    timing.steps[step] += now - since;
    timing.lastStep = now;
    return now;
}

uint64_t finishLoadingStep(uint64_t since)
{
    uint64_t now = timingNow();
    uint64_t rows = timing.steps[TIMING_LOAD_SHADERS] + timing.steps[TIMING_LOAD_MESHES] +
                    timing.steps[TIMING_LOAD_TEXTURES] + timing.steps[TIMING_DATA_PROCESSING];
    uint64_t walk = now - since;
    timing.steps[TIMING_LOAD_PROGRESS] = walk > rows ? walk - rows : 0;
    timing.lastStep = now;
    return now;
}

void markFirstFrame()
{
    if (timing.firstFrame)
        return;
    timing.firstFrame = addStepTime(TIMING_FIRST_FRAME, timing.lastStep ? timing.lastStep : timing.processStart);
    writeReport(0);
}

double stepMilliseconds(TimingStep step) { return (double)timing.steps[step] / 1.0e6; }

double startupMilliseconds()
{
    return timing.firstFrame ? (double)(timing.firstFrame - timing.processStart) / 1.0e6 : 0.0;
}

//----------------------------------------------------------------------------------
// Frames
//----------------------------------------------------------------------------------

int timedFrameKind = 0;

void recordFrameTime(int scene, float demoSeconds, uint64_t begin, uint64_t end)
{
    if (timing.frameCount >= TIMING_MAX_FRAMES)
        return;
    timing.frames[timing.frameCount++] = {scene, (float)((double)(end - begin) / 1.0e6), demoSeconds};
}

// Nearest rank on sorted values: the smallest value that at least share of them do not exceed.
static float rankValue(const FrameSample* sorted, int count, double share)
{
    int rank = (int)std::ceil(share * count);
    rank = std::clamp(rank, 1, count);
    return sorted[rank - 1].milliseconds;
}

void writeTimingReport() { writeReport(1); }

// The frame lines sort the samples in place, so they are written only by the last report.
static void writeReport(int withFrames)
{
    if (!timing.reportPath)
        return;
    FILE* file = std::fopen(timing.reportPath, "w");
    if (!file) {
        std::fprintf(stderr, "timing report %s could not be written\n", timing.reportPath);
        return;
    }
    for (int i = 0; i < TIMING_STEP_COUNT; ++i)
        std::fprintf(file, "%s %.3f\n", STEP_NAMES[i], stepMilliseconds((TimingStep)i));
    std::fprintf(file, "startup_total %.3f\n", startupMilliseconds());

    if (!withFrames) {
        std::fclose(file);
        return;
    }
    // Stretches of consecutive frames of one scene, in the order played.
    FrameSample* frames = timing.frames;
    for (int first = 0; first < timing.frameCount;) {
        int last = first;
        while (last < timing.frameCount && frames[last].scene == frames[first].scene)
            ++last;
        std::fprintf(file, "segment %d %d %.3f %.3f\n", frames[first].scene, last - first,
                     frames[first].demoSeconds, frames[last - 1].demoSeconds);
        first = last;
    }

    // Sorted by scene, then time: each scene's samples are one sorted run.
    std::sort(frames, frames + timing.frameCount, [](const FrameSample& a, const FrameSample& b) {
        return a.scene != b.scene ? a.scene < b.scene : a.milliseconds < b.milliseconds;
    });
    for (int first = 0; first < timing.frameCount;) {
        int last = first;
        while (last < timing.frameCount && frames[last].scene == frames[first].scene)
            ++last;
        int count = last - first;
        float earliest = frames[first].demoSeconds, latest = earliest;
        for (int i = first; i < last; ++i) {
            earliest = std::min(earliest, frames[i].demoSeconds);
            latest = std::max(latest, frames[i].demoSeconds);
        }
        std::fprintf(file, "frames %d %d %.3f %.3f %.3f %.3f\n", frames[first].scene, count,
                     rankValue(frames + first, count, 0.5), rankValue(frames + first, count, 0.99),
                     earliest, latest);
        first = last;
    }
    std::fclose(file);
}
