/*
 * Checks the tick subtraction in 32-bit unsigned arithmetic and the demo time and frame delta
 * built on it. The clock tests set the globals startTick and demoTimeOffset and pass chosen ticks
 * to advanceDemoClock, so nothing but the monotonic test depends on real time.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "base/clock.h"
#include "base/demo_clock.h"

TEST(DemoClock, DifferenceIsTakenAcrossTheTickWrap)
{
    struct Case {
        uint32_t now, start;
        float seconds;
    } cases[] = {
        {1500, 500, 1.0f},        {500, 0xFFFFFE0Cu, 1.0f}, // 500 ms before the wrap, 500 after it
        {0, 0xFFFFFFFFu, 0.001f}, {0x7FFFFFFFu, 0xFFFFFFFFu, 2147483.648f},
        {42, 42, 0.0f},           {60000, 0, 60.0f},
    };
    // The last large case differs by 0x80000000 ticks, which a signed difference would turn
    // negative.
    for (const Case& c : cases)
        EXPECT_EQ(ticksToSeconds(c.now, c.start), c.seconds) << c.now << " - " << c.start;
}

TEST(DemoClock, FirstFrameDeltaIsTheDemoTime)
{
    startTick = 0xFFFFFF00u;
    advanceDemoClock(0xFFFFFF00u + 250);
    EXPECT_EQ(demoTime, 0.25f);
    EXPECT_EQ(frameDelta, 0.25f);
    advanceDemoClock(0xFFFFFF00u + 1000); // across the wrap
    EXPECT_EQ(demoTime, 1.0f);
    EXPECT_EQ(frameDelta, 0.75f);
}

TEST(DemoClock, TicksAreMonotonicMilliseconds)
{
    uint32_t first = currentTick();
    uint32_t later = currentTick();
    // Unsigned, so a clock that ran backwards would give a huge difference and fail too.
    EXPECT_LT(later - first, 1000u);
}

TEST(StartOffset, TheClockBeginsAtTheOffset)
{
    demoTimeOffset = 30.0f;
    startTick = 0xFFFFFF00u;
    advanceDemoClock(0xFFFFFF00u + 500);
    EXPECT_EQ(demoTime, 30.5f);
    advanceDemoClock(0xFFFFFF00u + 1250); // across the wrap
    EXPECT_EQ(demoTime, 31.25f);
    EXPECT_EQ(frameDelta, 0.75f);
    // The offset is a global and would otherwise shift the clock for later tests.
    demoTimeOffset = 0.0f;
}
