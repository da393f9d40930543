#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/timing.h"
#include "support/gl_context.h"

// The report: step lines, the start-up total, the stretches in playing order, and per scene the
// nearest-rank median and 99th percentile with the span of demo time it was seen in.
TEST(StartupTiming, ReportHoldsStepsTotalsSegmentsAndPercentiles)
{
    setenv("TANVELO_TIMING", "timing.txt", 1);
    markProcessStart();
    uint64_t step = currentNanoseconds();
    step = addStepTime(TIMING_WINDOW, step);
    step = addStepTime(TIMING_LOAD_MESHES, step - 3000000); // 3 ms of mesh rows
    step = finishLoadingStep(step - 5000000);               // a 5 ms walk
    EXPECT_NEAR(stepMilliseconds(TIMING_LOAD_PROGRESS), 2.0, 0.5);
    EXPECT_EQ(startupMilliseconds(), 0.0);
    markFirstFrame();
    double total = startupMilliseconds();
    EXPECT_GT(total, 0.0);
    markFirstFrame(); // only the first one counts
    EXPECT_EQ(startupMilliseconds(), total);
    EXPECT_NE(readWholeFile("timing.txt").find("startup_total"), std::string::npos);

    // Scene 1 for 100 frames of 1..100 ms, then scene 4 for three, then scene 1 again.
    const uint64_t ms = 1000000;
    for (int i = 1; i <= 100; ++i)
        recordFrameTime(1, 0.1f * i, 0, i * ms);
    for (int i = 0; i < 3; ++i)
        recordFrameTime(4, 20.0f + i, 0, (7 - i) * ms);
    recordFrameTime(1, 30.0f, 0, 50 * ms);
    writeTimingReport();

    std::istringstream report(readWholeFile("timing.txt"));
    std::string line, frames, segments, firsts;
    int stepLines = 0;
    while (std::getline(report, line)) {
        if (line.rfind("frames ", 0) == 0)
            frames += line + "\n";
        else if (line.rfind("segment ", 0) == 0)
            segments += line + "\n";
        else if (line.rfind("first ", 0) == 0)
            firsts += line + "\n";
        else
            ++stepLines;
    }
    EXPECT_EQ(stepLines, TIMING_STEP_COUNT + 1);
    EXPECT_EQ(segments,
              "segment 1 100 0.100 10.000\n"
              "segment 4 3 20.000 22.000\n"
              "segment 1 1 30.000 30.000\n");
    // The first frame of each scene, once, in the order played.
    EXPECT_EQ(firsts,
              "first 1 1.000 0.100\n"
              "first 4 7.000 20.000\n");
    // 101 samples of scene 1: rank 51 is 50 ms (1..50 and the extra 50), rank 100 is 99 ms.
    EXPECT_EQ(frames,
              "frames 1 101 50.000 99.000 0.100 30.000\n"
              "frames 4 3 6.000 7.000 20.000 22.000\n");
}

TEST(StartupTiming, NoReportWithoutTheVariable)
{
    std::remove("timing.txt");
    unsetenv("TANVELO_TIMING");
    markProcessStart();
    EXPECT_FALSE(timingEnabled());
    markFirstFrame();
    writeTimingReport();
    EXPECT_EQ(readWholeFile("timing.txt"), "");
}

//----------------------------------------------------------------------------------
// Frame statistics
//----------------------------------------------------------------------------------

TEST(FrameStats, CountMeanAndPercentileOfKnownFrameTimes)
{
    // 100 frames: 98 of 10 ms, one of 20 ms and one of 100 ms. The 99th percentile is the 99th
    // smallest of the 100, 20 ms; the mean rate is 100 frames over 1.1 s.
    resetFrameStats();
    uint64_t t = 5000000;
    recordFrameBegin(t);
    for (int i = 0; i < 100; ++i) {
        t += i == 40 ? 100000 : i == 70 ? 20000 : 10000;
        recordFrameBegin(t);
    }
    FrameSummary s = summariseFrameStats();
    EXPECT_EQ(s.frames, 100);
    EXPECT_NEAR(s.meanFps, 100.0 / 1.1, 1e-9);
    EXPECT_FLOAT_EQ((float)s.percentile99Ms, 20.0f);

    clearLog();
    logFrameStats();
    EXPECT_EQ(readLog(), "Frames: 100, mean 90.9 fps, 99th percentile frame time 20.00 ms\n");
}

TEST(FrameStats, EdgeCases)
{
    resetFrameStats();
    FrameSummary none = summariseFrameStats();
    EXPECT_EQ(none.frames, 0);
    EXPECT_EQ(none.meanFps, 0.0);
    EXPECT_EQ(none.percentile99Ms, 0.0);

    // One frame begin measures nothing yet; the second gives one frame.
    recordFrameBegin(0);
    EXPECT_EQ(summariseFrameStats().frames, 0);
    recordFrameBegin(4000);
    FrameSummary one = summariseFrameStats();
    EXPECT_EQ(one.frames, 1);
    EXPECT_DOUBLE_EQ(one.meanFps, 250.0);
    EXPECT_FLOAT_EQ((float)one.percentile99Ms, 4.0f);
}

TEST(FrameStats, LongRunKeepsTheMostRecentFrameTimes)
{
    // More frames than the buffer holds: the slow frames at the start fall out of the kept
    // window, the count and the mean still cover the whole run.
    resetFrameStats();
    uint64_t t = 1;
    recordFrameBegin(t);
    for (int i = 0; i < 1000; ++i)
        recordFrameBegin(t += 50000);
    for (int i = 0; i < MAX_FRAME_SAMPLES; ++i)
        recordFrameBegin(t += 1000);
    FrameSummary s = summariseFrameStats();
    EXPECT_EQ(s.frames, 1000 + MAX_FRAME_SAMPLES);
    EXPECT_FLOAT_EQ((float)s.percentile99Ms, 1.0f);
    EXPECT_NEAR(s.meanFps, (1000.0 + MAX_FRAME_SAMPLES) / ((t - 1) / 1e6), 1e-6);
}
