// Where start-up and frames spend their time, all on the one monotonic clock (base/clock.h):
// each step of start-up and each frame's drawing, per scene, written once at shutdown to the
// file that the TANVELO_TIMING environment variable names; and the time between frame begins,
// summed up in one log line at shutdown. Fixed tables: nothing is allocated.
#pragma once

#include <cstdint>

// The steps of start-up, in the order they run. The report's lines follow this table.
enum TimingStep {
    TIMING_WINDOW,       // log header, GLFW, dialog, window, context, GL state
    TIMING_LOAD_SHADERS, // asset rows by kind: the row's loader alone
    TIMING_LOAD_MESHES,
    TIMING_LOAD_TEXTURES,
    TIMING_LOAD_PROGRESS,   // the rest of the table walk: log lines, presents, progress bar
    TIMING_DATA_PROCESSING, // the descriptor's processData
    TIMING_SYNC_TRACKS,
    TIMING_POST_SETUP,
    TIMING_WARM_UP, // every scene drawn once off-screen, so that nothing compiles later
    TIMING_MUSIC_START,
    TIMING_FIRST_FRAME, // end of start-up to the end of the first production frame
    TIMING_STEP_COUNT
};

// Frame samples kept; later frames are not timed.
constexpr int TIMING_MAX_FRAMES = 1 << 16;

// Called first thing in main: the origin of the start-up total.
void markProcessStart();
// Adds now - since to step and returns now, so steps can be chained.
uint64_t addStepTime(TimingStep step, uint64_t since);
// After the table walk that started at since: what the walk took beyond its rows' loaders and
// the processing step goes to TIMING_LOAD_PROGRESS. Returns now.
uint64_t finishLoadingStep(uint64_t since);
// The first production frame is done: the start-up total ends here, and the time since the
// last step goes to TIMING_FIRST_FRAME. Only the first call counts; it writes the report once,
// so that a run can be stopped right after it.
void markFirstFrame();

// 1 when TANVELO_TIMING names a report file (read once by markProcessStart).
int timingEnabled();

// One frame from its begin to the end of its drawing, with the frame's scene number and
// demo time.
void recordFrameTime(int scene, float demoSeconds, uint64_t begin, uint64_t end);

// Writes the report (no-op without TANVELO_TIMING). Lines "name milliseconds", then one line
// per scene seen: "frames <scene> <count> <median ms> <99th percentile ms> <first s> <last s>"
// (nearest-rank percentiles; the demo times of the scene's first and last frame), after the
// lines "segment <scene> <count> <first s> <last s>" of each stretch of frames of one scene
// and "first <scene> <ms> <demo s>" of the first frame of each scene.
void writeTimingReport();

// The figures so far, for tests.
double stepMilliseconds(TimingStep step);
double startupMilliseconds(); // process start to the first frame; 0 before it

//----------------------------------------------------------------------------------
// Frame statistics of a run: the time between frame begins, in demo.log at shutdown
//----------------------------------------------------------------------------------

// Frame times kept for the percentile; a longer run keeps the most recent ones.
constexpr int MAX_FRAME_SAMPLES = 1 << 20;

struct FrameStats {
    int started; // a first frame begin was seen
    uint64_t firstMicroseconds;
    uint64_t lastMicroseconds;        // the previous frame begin
    int64_t frameCount;               // intervals measured, all of them
    int sampleCount;                  // valid entries in samples
    int nextSample;                   // ring position
    float samples[MAX_FRAME_SAMPLES]; // milliseconds
};

extern FrameStats frameStats;

// Starts over (no frames measured).
void resetFrameStats();
// One frame begin at this time (microseconds of the monotonic clock).
void recordFrameBegin(uint64_t microseconds);

struct FrameSummary {
    int64_t frames;
    double meanFps;        // frames over the time from the first frame begin to the last
    double percentile99Ms; // 99 % of the kept frame times are at most this long
};

// Reorders the kept samples (shutdown only).
FrameSummary summariseFrameStats();
// "Frames: 1234, mean 59.9 fps, 99th percentile frame time 18.20 ms\n" through logMessage.
void logFrameStats();
