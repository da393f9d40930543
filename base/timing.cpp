/*
 * Collects two independent sets of timings in fixed static storage. Start-up steps and per-scene
 * frame samples go into timing, in nanoseconds and milliseconds, and writeReport turns them into a
 * text file, once after the first frame and again in full on request. Frame begins go into the
 * ring in frameStats, in microseconds, and end up as one log line. Start-up calls chain: each
 * returns the time it read, for the next step to begin from, and lastStep remembers it for
 * markFirstFrame. Both sets share percentileOf, which reorders what it is given. No locking is
 * done.
 */
#include "base/timing.h"

#include <algorithm>
#include <iterator>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/log.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

// Report names, in the order of TimingStep.
static const char* const STEP_NAMES[TIMING_STEP_COUNT] = {
    "window",      "load_shaders", "load_meshes", "load_textures", "load_progress", "data_processing",
    "sync_tracks", "post_setup",   "warm_up",     "music_start",   "first_frame",
};

struct FrameSample {
    int scene;
    float milliseconds;
    float demoSeconds;
};

static struct {
    const char* reportPath; // null: no report
    uint64_t processStart;
    uint64_t lastStep;   // end of the last start-up step
    uint64_t firstFrame; // 0 until the first frame is done
    uint64_t steps[TIMING_STEP_COUNT];
    int frameCount; // samples kept; later frames are not kept
    FrameSample frames[TIMING_MAX_FRAMES];
    // As large as the sample table, since one scene may own every sample.
    float runMilliseconds[TIMING_MAX_FRAMES]; // one scene's frame times, for its percentiles
} timing;

FrameStats frameStats;

static void writeReport(int withFrames);

//----------------------------------------------------------------------------------
// Percentiles
//----------------------------------------------------------------------------------

// Nearest rank: the smallest of the values that at least percent % of them do not exceed.
// Reorders values; count > 0.
static float percentileOf(float* values, int count, int percent)
{
    // Adding 99 before the division rounds the rank up: 5 values at 50 percent give 349 / 100 = 3,
    // the middle one; 200 values at 99 percent give rank 198.
    int rank = (int)(((int64_t)count * percent + 99) / 100);
    rank = std::clamp(rank, 1, count);
    // Only the element at the rank needs its sorted place, so a full sort is avoided.
    std::nth_element(values, values + rank - 1, values + count);
    return values[rank - 1];
}

//----------------------------------------------------------------------------------
// Start-up steps
//----------------------------------------------------------------------------------

void markProcessStart()
{
    // A variable that is set but empty counts as unset. The pointer is kept, not the text, so the
    // environment entry must stay unchanged until the last report.
    timing.reportPath = std::getenv("TANVELO_TIMING");
    if (timing.reportPath && !timing.reportPath[0])
        timing.reportPath = nullptr;
    timing.processStart = currentNanoseconds();
}

int timingEnabled()
{
    return timing.reportPath != nullptr;
}

uint64_t addStepTime(TimingStep step, uint64_t since)
{
    uint64_t now = currentNanoseconds();
    // Accumulates, so a step made of many pieces, such as one call per loaded row, reports their
    // sum.
    timing.steps[step] += now - since;
    timing.lastStep = now;
    return now;
}

uint64_t finishLoadingStep(uint64_t since)
{
    uint64_t now = currentNanoseconds();
    uint64_t rows = timing.steps[TIMING_LOAD_SHADERS] + timing.steps[TIMING_LOAD_MESHES] +
                    timing.steps[TIMING_LOAD_TEXTURES] + timing.steps[TIMING_DATA_PROCESSING];
    uint64_t walk = now - since;
    // The times are unsigned, so a plain subtraction would wrap to a huge value if the rows
    // exceeded the walk. A walk of 100 with rows of 70 leaves 30; with rows of 120 it leaves 0.
    timing.steps[TIMING_LOAD_PROGRESS] = walk > rows ? walk - rows : 0;
    timing.lastStep = now;
    return now;
}

void markFirstFrame()
{
    if (timing.firstFrame)
        return;
    // If no step was recorded, the whole time since process start counts as the first frame.
    timing.firstFrame = addStepTime(TIMING_FIRST_FRAME, timing.lastStep ? timing.lastStep : timing.processStart);
    // Start-up lines only: the samples must stay in playing order until the final report.
    writeReport(0);
}

double stepMilliseconds(TimingStep step)
{
    return (double)timing.steps[step] / 1.0e6;
}

double startupMilliseconds()
{
    return timing.firstFrame ? (double)(timing.firstFrame - timing.processStart) / 1.0e6 : 0.0;
}

//----------------------------------------------------------------------------------
// Frames per scene
//----------------------------------------------------------------------------------

void recordFrameTime(int scene, float demoSeconds, uint64_t begin, uint64_t end)
{
    if (timing.frameCount >= TIMING_MAX_FRAMES)
        return;
    timing.frames[timing.frameCount++] = {scene, (float)((double)(end - begin) / 1.0e6), demoSeconds};
}

void writeTimingReport()
{
    writeReport(1);
}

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
    // A step that was never recorded still gets its line, with 0.000.
    for (int i = 0; i < TIMING_STEP_COUNT; ++i)
        std::fprintf(file, "%s %.3f\n", STEP_NAMES[i], stepMilliseconds((TimingStep)i));
    std::fprintf(file, "startup_total %.3f\n", startupMilliseconds());

    if (!withFrames) {
        std::fclose(file);
        return;
    }
    // Stretches of consecutive frames of one scene, in the order played.
    FrameSample* frames = timing.frames;
    // A scene that returns later starts a new segment: scenes 3, 3, 5, 3 give segments of 2, 1 and
    // 1 frames. This and the loop after it depend on playing order, so both come before the sort.
    for (int first = 0; first < timing.frameCount;) {
        int last = first;
        while (last < timing.frameCount && frames[last].scene == frames[first].scene)
            ++last;
        std::fprintf(file, "segment %d %d %.3f %.3f\n", frames[first].scene, last - first, frames[first].demoSeconds,
                     frames[last - 1].demoSeconds);
        first = last;
    }
    // The first frame of each scene, where anything done on first use shows.
    int seen[64];
    int seenCount = 0;
    for (int i = 0; i < timing.frameCount; ++i) {
        int known = 0;
        for (int j = 0; j < seenCount && !known; ++j)
            known = seen[j] == frames[i].scene;
        // Once 64 different scenes are noted, further ones get no "first" line; their segment and
        // frames lines are still written.
        if (known || seenCount == (int)std::size(seen))
            continue;
        seen[seenCount++] = frames[i].scene;
        std::fprintf(file, "first %d %.3f %.3f\n", frames[i].scene, frames[i].milliseconds, frames[i].demoSeconds);
    }

    // Sorted by scene: each scene's samples are one run.
    std::sort(frames, frames + timing.frameCount,
              [](const FrameSample& a, const FrameSample& b) { return a.scene < b.scene; });
    for (int first = 0; first < timing.frameCount;) {
        int last = first;
        while (last < timing.frameCount && frames[last].scene == frames[first].scene)
            ++last;
        int count = last - first;
        // The sort does not keep the order of equal scenes, so the first and last demo times have
        // to be searched for.
        float earliest = frames[first].demoSeconds, latest = earliest;
        for (int i = first; i < last; ++i) {
            earliest = std::min(earliest, frames[i].demoSeconds);
            latest = std::max(latest, frames[i].demoSeconds);
            // Copied out because percentileOf reorders a bare float array; the second call can
            // reuse it, since reordering leaves the set of values unchanged.
            timing.runMilliseconds[i - first] = frames[i].milliseconds;
        }
        float median = percentileOf(timing.runMilliseconds, count, 50);
        float slowest = percentileOf(timing.runMilliseconds, count, 99);
        std::fprintf(file, "frames %d %d %.3f %.3f %.3f %.3f\n", frames[first].scene, count, median, slowest, earliest,
                     latest);
        first = last;
    }
    std::fclose(file);
}

//----------------------------------------------------------------------------------
// Frame statistics of a run
//----------------------------------------------------------------------------------

void resetFrameStats()
{
    // The samples themselves stay: with sampleCount at 0 none of them is read.
    frameStats.started = 0;
    frameStats.firstMicroseconds = 0;
    frameStats.lastMicroseconds = 0;
    frameStats.frameCount = 0;
    frameStats.sampleCount = 0;
    frameStats.nextSample = 0;
}

void recordFrameBegin(uint64_t microseconds)
{
    FrameStats& s = frameStats;
    // The first begin has no predecessor, so it only sets the origin; n begins give n - 1
    // intervals.
    if (!s.started) {
        s.started = 1;
        s.firstMicroseconds = s.lastMicroseconds = microseconds;
        return;
    }
    // Once the ring is full this overwrites the oldest interval. Begins at 1000000 and 1016700
    // microseconds store 16.7 ms.
    s.samples[s.nextSample] = (float)(microseconds - s.lastMicroseconds) / 1000.0f;
    s.nextSample = (s.nextSample + 1) % MAX_FRAME_SAMPLES;
    if (s.sampleCount < MAX_FRAME_SAMPLES)
        ++s.sampleCount;
    ++s.frameCount;
    s.lastMicroseconds = microseconds;
}

FrameSummary summariseFrameStats()
{
    FrameStats& s = frameStats;
    FrameSummary summary = {s.frameCount, 0.0, 0.0};
    if (s.frameCount == 0)
        return summary;
    uint64_t span = s.lastMicroseconds - s.firstMicroseconds;
    // Covers the whole run, even intervals the ring has dropped: 600 intervals over 10000000
    // microseconds give 60 fps. A zero span gives 0 instead of a division by zero.
    summary.meanFps = span ? (double)s.frameCount * 1.0e6 / (double)span : 0.0;
    // Leaves the ring out of time order, so later recording would no longer replace the oldest
    // sample first.
    summary.percentile99Ms = percentileOf(s.samples, s.sampleCount, 99);
    return summary;
}

// Fixed-point text that does not depend on the locale.
static const char* formatFixed(char* buffer, int size, double value, int decimals)
{
    // One byte is held back for the terminator, which to_chars does not write. A value that does
    // not fit gives an empty string.
    auto [end, error] = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, decimals);
    *(error == std::errc() ? end : buffer) = '\0';
    return buffer;
}

void logFrameStats()
{
    FrameSummary summary = summariseFrameStats();
    // Separate buffers, because both texts must exist at once when the message is formatted.
    char fps[32], p99[32];
    logMessage("Frames: %lld, mean %s fps, 99th percentile frame time %s ms\n", (long long)summary.frames,
               formatFixed(fps, sizeof fps, summary.meanFps, 1),
               formatFixed(p99, sizeof p99, summary.percentile99Ms, 2));
}
