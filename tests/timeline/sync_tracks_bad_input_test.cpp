// Track files as anyone may write them: keys out of order, on one row, NaN and infinite
// values, values at the ends of the float range. The keys stay as stored; finite keys must
// evaluate to finite values at every row, and the blend never divides by a zero row distance.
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

// Field values of one stored key. The compiler pads this struct to 12 bytes while a key takes 9 in
// the file, so it can't be written out whole.
struct RawKey {
    int32_t row;
    float value;
    int8_t interpolation;
};

// Builds a complete track file in memory: a 4-byte count, then row, value and interpolation for
// each key, in the machine's byte order. Three keys give 4 + 3 * 9 = 31 bytes. The count always
// matches the keys here, so only their contents can be odd.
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

TEST(SyncTrackBadInput, OddKeysAreKeptAsStoredAndNamedInOneLine)
{
    struct Probe {
        double row;
        float value; // NaN: the value must not be finite
    };
    // Keys, expected values and the expected log line of one file. In the longer track, row 10.5
    // lies between the second key on row 10 and the key on row 20, so it gives 5 + (2 - 5) * 0.05
    // = 4.85. In the infinite case, row 15 expects 1.0, the value of the key before it, although
    // the next key is infinite.
    struct Case {
        const char* name;
        std::vector<RawKey> keys;
        std::vector<Probe> probes;
        const char* logged; // after "Sync track file bad.track: "
    } cases[] = {
        {"two keys on one row: the later holds from it",
         {{4, 1.0f, Linear}, {4, 3.0f, Linear}, {8, 5.0f, Linear}},
         {{3.0, 1.0f}, {4.0, 3.0f}, {6.0, 4.0f}, {8.0, 5.0f}},
         "1 key on the previous key's row"},
        {"the pair inside a longer track",
         {{0, 0.0f, Linear},
          {10, 1.0f, Linear},
          {10, 5.0f, Linear},
          {20, 2.0f, Linear},
          {30, 0.0f, Hold},
          {40, 0.0f, Hold}},
         {{5.0, 0.5f}, {10.0, 5.0f}, {10.5, 4.85f}, {15.0, 3.5f}, {20.0, 2.0f}},
         "1 key on the previous key's row"},
        {"every key on row 0",
         {{0, 1.0f, Linear}, {0, 2.0f, Linear}, {0, 3.0f, Linear}},
         {{-1.0, 1.0f}, {0.0, 3.0f}, {5.0, 3.0f}},
         "2 keys on the previous key's row"},
        {"a key on an earlier row",
         {{0, 0.0f, Linear}, {30, 3.0f, Linear}, {10, 1.0f, Linear}, {40, 4.0f, Linear}},
         {{5.0, 0.5f}, {20.0, 2.0f}, {35.0, 3.5f}, {40.0, 4.0f}},
         "1 key on a row before the previous key's"},
        {"descending rows",
         {{30, 1.0f, Linear}, {20, 2.0f, Linear}, {10, 3.0f, Linear}},
         {{5.0, 1.0f}, {25.0, 3.0f}, {35.0, 3.0f}},
         "2 keys on a row before the previous key's"},
        {"a NaN scene key draws nothing while it holds",
         {{0, 1.0f, Hold}, {1, NOT_A_NUMBER, Hold}, {3, 4.0f, Hold}},
         {{0.5, 1.0f}, {1.0, NOT_A_NUMBER}, {2.9, NOT_A_NUMBER}, {3.0, 4.0f}},
         "1 key not finite"},
        {"a NaN key between linear ones",
         {{0, 0.0f, Linear}, {10, NOT_A_NUMBER, Linear}, {20, 2.0f, Linear}},
         {{0.0, 0.0f}, {10.0, NOT_A_NUMBER}, {15.0, NOT_A_NUMBER}, {20.0, 2.0f}},
         "1 key not finite"},
        {"infinite values",
         {{0, -INFINITE, Linear}, {10, 1.0f, Linear}, {20, INFINITE, Linear}},
         {{5.0, NOT_A_NUMBER}, {10.0, 1.0f}, {15.0, 1.0f}, {20.0, NOT_A_NUMBER}},
         "2 keys not finite"},
        {"all three at once",
         {{5, 0.0f, Linear}, {5, 1.0f, Linear}, {2, NOT_A_NUMBER, Linear}, {9, 1.0f, Linear}},
         {{9.0, 1.0f}},
         "1 key on a row before the previous key's, 1 key on the previous key's row, 1 key not finite"},
    };
    for (const Case& c : cases) {
        // The log is compared as a whole below, so lines left by an earlier case would fail this
        // one.
        clearLog();
        FILE* file = std::fopen("bad.track", "wb");
        ASSERT_NE(file, nullptr);
        std::string bytes = trackBytes(c.keys);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);

        // Starts without keys; readTrackFile fills in the pointer and the count.
        SyncTrack track = {(char*)"bad", nullptr, 0};
        EXPECT_EQ(readTrackFile(&track, "bad.track"), 0) << c.name;
        // Stops the test on a wrong count, because the loop below indexes c.keys with the same k.
        ASSERT_EQ(track.keyCount, (int)c.keys.size()) << c.name;
        bool finiteKeys = true;
        for (int k = 0; k < track.keyCount; ++k) {
            EXPECT_EQ(track.keys[k].row, c.keys[k].row) << c.name;
            EXPECT_EQ(track.keys[k].interpolation, c.keys[k].interpolation) << c.name;
            // One NaN or infinite key turns the flag off for the whole file, and the sweep over
            // the rows is then skipped.
            finiteKeys = finiteKeys && std::isfinite(c.keys[k].value);
        }
        for (const Probe& p : c.probes) {
            float value = syncTrackValue(&track, p.row);
            // NaN compares unequal to everything, itself included, so it serves as a marker here.
            // An infinite result satisfies such a probe too.
            if (std::isnan(p.value))
                EXPECT_FALSE(std::isfinite(value)) << c.name << " at row " << p.row << ": " << value;
            else
                EXPECT_NEAR(value, p.value, 1e-5f) << c.name << " at row " << p.row;
        }
        // Finite keys in any order never blend to something that is not finite.
        for (double row = -5.0; finiteKeys && row <= 45.0; row += 0.25)
            EXPECT_TRUE(std::isfinite(syncTrackValue(&track, row))) << c.name << " at row " << row;
        // Each file gives exactly one line even with several kinds of odd key: counts of earlier
        // rows come first, then shared rows, then values that are not finite.
        EXPECT_EQ(readLog(), std::string("Sync track file bad.track: ") + c.logged + "\n") << c.name;
        // This track belongs to no device, so the test releases the keys itself, once per case.
        std::free(track.keys);
    }
}

// The difference between the two keys is twice FLT_MAX, which overflows a float to infinity, and
// infinity times the zero blend factor at row 0 would be NaN. Each interpolation that blends must
// still give a finite value, and the last key must come back exactly.
TEST(SyncTrackBadInput, BlendsPastTheFloatRangeGiveTheKeyValue)
{
    for (int interpolation : {Linear, Smoothstep, Quadratic}) {
        std::vector<SyncKey> keys = {{0, -FLT_MAX, interpolation}, {10, FLT_MAX, Linear}};
        // The keys stay in the vector's storage, so nothing is freed here.
        SyncTrack track = {(char*)"wide", keys.data(), (int)keys.size()};
        for (double row = 0.0; row < 10.0; row += 0.5) {
            float value = syncTrackValue(&track, row);
            EXPECT_TRUE(std::isfinite(value)) << interpolation << " at row " << row;
        }
        EXPECT_EQ(syncTrackValue(&track, 10.0), FLT_MAX);
    }
}

// Guards against false alarms: a negative first row, neighbouring rows 7 and 8 and a value as
// large as 1e30 are all valid, since the rows rise strictly and each value is finite.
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
