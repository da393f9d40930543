// Track files as anyone may write them: keys out of order, on one row, NaN and infinite
// values, values at the ends of the float range. Nothing that is not finite may come out of
// the evaluation, since the camera and the scene choice take the values as they are.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/gl_context.h"
#include "timeline/sync_tracks.h"

namespace {

struct RawKey {
    int32_t row;
    float value;
    int8_t interpolation;
};

std::string trackBytes(const std::vector<RawKey>& keys)
{
    std::string bytes;
    int32_t count = (int32_t)keys.size();
    bytes.append((const char*)&count, 4);
    for (const RawKey& key : keys) {
        bytes.append((const char*)&key.row, 4);
        bytes.append((const char*)&key.value, 4);
        bytes.push_back((char)key.interpolation);
    }
    return bytes;
}

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float INFINITE = std::numeric_limits<float>::infinity();

} // namespace

TEST(SyncTrackBadInput, KeysThatBreakTheEvaluationAreDroppedAndLogged)
{
    struct Case {
        const char* name;
        std::vector<RawKey> keys;
        std::vector<int32_t> keptRows; // rows of the keys that survive, in order
    } cases[] = {
        {"two keys on one row", {{0, 0.0f, Linear}, {10, 1.0f, Linear}, {10, 5.0f, Linear}, {20, 2.0f, Linear}}, {0, 10, 20}},
        {"keys out of order", {{0, 0.0f, Smoothstep}, {30, 3.0f, Quadratic}, {10, 1.0f, Linear}, {40, 4.0f, Linear}}, {0, 30, 40}},
        {"NaN value", {{0, 0.0f, Linear}, {10, NOT_A_NUMBER, Linear}, {20, 2.0f, Linear}}, {0, 20}},
        {"infinite values", {{0, -INFINITE, Linear}, {10, 1.0f, Linear}, {20, INFINITE, Linear}}, {10}},
        {"every key on row 0", {{0, 1.0f, Linear}, {0, 2.0f, Linear}, {0, 3.0f, Linear}}, {0}},
        {"descending rows", {{30, 1.0f, Linear}, {20, 2.0f, Linear}, {10, 3.0f, Linear}}, {30}},
    };
    for (const Case& c : cases) {
        clearLog();
        FILE* file = std::fopen("bad.track", "wb");
        ASSERT_NE(file, nullptr);
        std::string bytes = trackBytes(c.keys);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);

        SyncTrack track = {(char*)"bad", nullptr, 0};
        EXPECT_EQ(readTrackFile(&track, "bad.track"), 0) << c.name;
        ASSERT_EQ(track.keyCount, (int)c.keptRows.size()) << c.name;
        for (int k = 0; k < track.keyCount; ++k)
            EXPECT_EQ(track.keys[k].row, c.keptRows[k]) << c.name;
        for (double row = -5.0; row <= 45.0; row += 0.25)
            EXPECT_TRUE(std::isfinite(syncTrackValue(&track, row))) << c.name << " at row " << row;
        EXPECT_NE(readLog().find("Sync track file bad.track: "), std::string::npos) << c.name;
        std::free(track.keys);
    }
}

TEST(SyncTrackBadInput, BlendsPastTheFloatRangeGiveTheKeyValue)
{
    for (int interpolation : {Linear, Smoothstep, Quadratic}) {
        std::vector<SyncKey> keys = {{0, -FLT_MAX, interpolation}, {10, FLT_MAX, Linear}};
        SyncTrack track = {(char*)"wide", keys.data(), (int)keys.size()};
        for (double row = 0.0; row < 10.0; row += 0.5) {
            float value = syncTrackValue(&track, row);
            EXPECT_TRUE(std::isfinite(value)) << interpolation << " at row " << row;
        }
        EXPECT_EQ(syncTrackValue(&track, 10.0), FLT_MAX);
    }
}

TEST(SyncTrackBadInput, WellFormedFilesLogNothing)
{
    clearLog();
    FILE* file = std::fopen("good.track", "wb");
    ASSERT_NE(file, nullptr);
    std::string bytes = trackBytes({{-5, -1.0f, Linear}, {0, 0.0f, Hold}, {7, 1e30f, Quadratic}, {8, 2.0f, Linear}});
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    SyncTrack track = {(char*)"good", nullptr, 0};
    EXPECT_EQ(readTrackFile(&track, "good.track"), 0);
    EXPECT_EQ(track.keyCount, 4);
    EXPECT_EQ(readLog(), "");
    std::free(track.keys);
}
