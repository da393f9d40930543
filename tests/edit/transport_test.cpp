#include <gtest/gtest.h>

#include <cmath>

#include "edit/transport.h"
#include "timeline/sync_tracks.h"

namespace {

// The production's tempo: 4 rows per beat at 35.75 beats per minute.
struct ProductionRowRate : testing::Test {
    float savedRate = rowRate;
    void SetUp() override { rowRate = 4.0f * 35.75f / 60.0f / 1000.0f; }
    void TearDown() override { rowRate = savedRate; }
};

} // namespace

TEST_F(ProductionRowRate, SeekStepsLandOnWholeRowsAndBeats)
{
    struct Case {
        double row;
        int rows;
        int target;
    } cases[] = {
        {10.0, 1, 11},  {10.4, 1, 11},  {10.9995, 1, 12}, // within a thousandth: row 11 itself
        {10.0, -1, 9},  {10.4, -1, 10}, {10.0004, -1, 9}, {10.0, 4, 12}, {12.0, 4, 16}, {12.0, -4, 8},
        {13.5, -4, 12}, {63.0, 32, 64}, {64.0, -32, 32},  {0.0, -1, -1}, {0.5, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stepTargetRow(c.row, c.rows), c.target) << c.row << " by " << c.rows;
}

TEST_F(ProductionRowRate, TimeAtRowEvaluatesAtThatRow)
{
    // The float clock must not fall a hair short of the row: the tracks would read the row
    // before, and a hold key there would show the wrong scene.
    for (int row : {0, 1, 3, 32, 143, 255, 256, 359, 360, 100000}) {
        float t = timeAtRow(row);
        EXPECT_GE(rowAtTime(t), row) << row;
        EXPECT_LT(rowAtTime(std::nextafter(t, 0.0f)), row > 0 ? row : 1) << "the earliest such time, row " << row;
        EXPECT_EQ((int)std::floor(rowAtTime(t)), row);
    }
    EXPECT_NEAR(timeAtRow(32), 32 / (4.0 * 35.75 / 60.0), 1e-5);
}
