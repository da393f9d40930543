// Where start-up and frames spend their time: a monotonic clock read around each step of
// start-up and around each frame, summed into fixed tables (nothing is allocated), and written
// once at shutdown to the file that the TANVELO_TIMING environment variable names.
#pragma once

#include <cstdint>

// The steps of start-up, in the order they run. The report's lines follow this table.
enum TimingStep {
    TIMING_WINDOW,          // log header, GLFW, dialog, window, context, GL state
    TIMING_LOAD_SHADERS,    // asset rows by kind: the row's loader alone
    TIMING_LOAD_MESHES,
    TIMING_LOAD_TEXTURES,
    TIMING_LOAD_PROGRESS,   // the rest of the table walk: log lines, presents, progress bar
    TIMING_DATA_PROCESSING, // the descriptor's processData
    TIMING_SYNC_TRACKS,
    TIMING_POST_SETUP,
    TIMING_MUSIC_START,
    TIMING_FIRST_FRAME,     // end of start-up to the end of the first production frame
    TIMING_STEP_COUNT
};

// Frame samples kept; later frames are not timed.
constexpr int TIMING_MAX_FRAMES = 1 << 16;

// Nanoseconds of the monotonic clock.
uint64_t timingNow();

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

// What the frame being drawn shows, as its production says (the sequencer sets its scene
// number); the frame timing files each frame under it.
extern int timedFrameKind;

// One frame from its begin to the end of its drawing, with the frame's scene number and
// demo time.
void recordFrameTime(int scene, float demoSeconds, uint64_t begin, uint64_t end);

// Writes the report (no-op without TANVELO_TIMING). Lines "name milliseconds", then one line
// per scene seen: "frames <scene> <count> <median ms> <99th percentile ms> <first s> <last s>"
// (nearest-rank percentiles; the demo times of the scene's first and last frame), after the
// lines "segment <scene> <count> <first s> <last s>" of each stretch of frames of one scene.
void writeTimingReport();

// The figures so far, for tests.
double stepMilliseconds(TimingStep step);
double startupMilliseconds(); // process start to the first frame; 0 before it
