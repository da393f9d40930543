/*
 * Pins crtRand() to a known sequence for seed 0, repeated after reseeding, and checks that 100000
 * draws from another seed stay within 0 and CRT_RAND_MAX.
 */
#include <gtest/gtest.h>

#include "demo/crt_random.h"

TEST(CrtRandom, SeedZeroGivesTheKnownSequenceAndRestarts)
{
    const int expected[] = {38, 7719, 21238, 2437};
    for (int round = 0; round < 2; ++round) {
        crtSrand(0);
        for (int value : expected)
            EXPECT_EQ(crtRand(), value);
    }
}

TEST(CrtRandom, ResultsStayWithinFifteenBits)
{
    crtSrand(12345);
    for (int i = 0; i < 100000; ++i) {
        int r = crtRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, CRT_RAND_MAX);
    }
}
