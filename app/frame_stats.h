// Frame statistics of a run: the wall-clock time between frame begins, kept in a fixed buffer
// so that the frame loop never allocates, and summed up in one log line at shutdown.
#pragma once

#include <cstdint>

// Frame times kept for the percentile; a longer run keeps the most recent ones.
constexpr int MAX_FRAME_SAMPLES = 1 << 20;

struct FrameStats {
    int started;               // a first frame begin was seen
    uint64_t firstMicroseconds;
    uint64_t lastMicroseconds; // the previous frame begin
    int64_t frameCount;        // intervals measured, all of them
    int sampleCount;           // valid entries in samples
    int nextSample;            // ring position
    float samples[MAX_FRAME_SAMPLES]; // milliseconds
};

extern FrameStats frameStats;

// Starts over (no frames measured).
void resetFrameStats();
// One frame begin at this time (microseconds of a monotonic clock).
void recordFrameBegin(uint64_t microseconds);

struct FrameSummary {
    int64_t frames;
    double meanFps;        // frames over the time from the first frame begin to the last
    double percentile99Ms; // 99 % of the kept frame times are at most this long
};

// Sorts the kept samples in place (shutdown only).
FrameSummary summariseFrameStats();
// "Frames: 1234, mean 59.9 fps, 99th percentile frame time 18.20 ms\n" through logMessage.
void logFrameStats();
