/*
 * Turns frame begin times into interval lengths and condenses them into one log line. After the
 * first call, each recordFrameBegin stores an interval in the ring inside the global frameStats,
 * from which summariseFrameStats works. The mean covers the whole run, the percentile only the
 * intervals still in the ring.
 */
#include "app/frame_stats.h"

#include <algorithm>
#include <charconv>

#include "base/log.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

FrameStats frameStats;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

void resetFrameStats()
{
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
    if (!s.started) {
        // The first begin only sets the origin: n begins give n - 1 intervals.
        s.started = 1;
        s.firstMicroseconds = s.lastMicroseconds = microseconds;
        return;
    }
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
    // A zero span, with all begins in one microsecond, gives 0 instead of a division by zero.
    summary.meanFps = span ? (double)s.frameCount * 1.0e6 / (double)span : 0.0;
    // Nearest rank: the smallest time that at least 99 % of the frames do not exceed.
    int rank = (int)(((int64_t)s.sampleCount * 99 + 99) / 100) - 1;
    // 200 samples give rank (19800 + 99) / 100 - 1 = 197, the 198th smallest. Only that element
    // needs its sorted place; the ring loses its time order.
    std::nth_element(s.samples, s.samples + rank, s.samples + s.sampleCount);
    summary.percentile99Ms = s.samples[rank];
    return summary;
}

// Fixed-point text that does not depend on the locale.
static const char* formatFixed(char* buffer, int size, double value, int decimals)
{
    // One byte is held back for the terminator, which to_chars does not write.
    auto [end, error] = std::to_chars(buffer, buffer + size - 1, value, std::chars_format::fixed, decimals);
    *(error == std::errc() ? end : buffer) = '\0';
    return buffer;
}

void logFrameStats()
{
    FrameSummary summary = summariseFrameStats();
    char fps[32], p99[32];
    logMessage("Frames: %lld, mean %s fps, 99th percentile frame time %s ms\n", (long long)summary.frames,
               formatFixed(fps, sizeof fps, summary.meanFps, 1), formatFixed(p99, sizeof p99, summary.percentile99Ms, 2));
}
