/*
 * Tests sync tracks on two levels. The SyncTrackValue tests evaluate keys built in memory, without
 * files or a device. The SyncDeviceTest tests write track files under ./data, create the device
 * from a descriptor, and follow the data through getSyncTrack into syncTracks and, by way of
 * evaluateSyncTracksAt, into trackValues. The device, the descriptor pointer and the values are
 * globals, so the fixture resets them after each test. A file must be written before its name is
 * first looked up, because a track is read once and then kept.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/gl_context.h"
#include "timeline/sync_tracks.h"

namespace {

struct KeySpec {
    int32_t row;
    float value;
    int8_t interpolation;
};

// Packs keys into 9 bytes each, without the count in front, so that tests can cut the bytes short
// or pair them with a count that doesn't match.
std::string keyBytes(const std::vector<KeySpec>& keys)
{
    std::string bytes;
    for (const KeySpec& key : keys) {
        char raw[9];
        std::memcpy(raw, &key.row, 4);
        std::memcpy(raw + 4, &key.value, 4);
        raw[8] = (char)key.interpolation;
        bytes.append(raw, 9);
    }
    return bytes;
}

// Takes any count, negative or huge ones included, to build damaged headers.
std::string countBytes(int32_t count)
{
    return std::string((const char*)&count, 4);
}

// Returns void because ASSERT_NE needs that. A failed open ends only this function, and the
// calling test carries on.
void writeFile(const std::string& path, const std::string& bytes)
{
    // Fails harmlessly when the directory is already there, so the result is ignored.
    mkdir("data", 0755);
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

void writeTrack(const char* name, const std::vector<KeySpec>& keys)
{
    writeFile(std::string("./data/sync_") + name + ".track", countBytes((int32_t)keys.size()) + keyBytes(keys));
}

// The track borrows the vector's storage: the vector must outlive it and must not grow afterwards.
SyncTrack makeTrack(std::vector<SyncKey>& keys)
{
    return SyncTrack{(char*)"test", keys.data(), (int)keys.size()};
}

// Every test's descriptor uses the same data directory: its length is measured once per process.
DemoDescriptor descriptorWith(std::initializer_list<const char*> names, float bpm, int32_t rowsPerBeat)
{
    // Zeroed first, so the name slots after the last given name stay null.
    DemoDescriptor d = {};
    d.dataDir = "./data/";
    d.musicFile = nullptr;
    int slot = 0;
    for (const char* name : names)
        d.trackNames[slot++] = name;
    d.beatsPerMinute = bpm;
    d.rowsPerBeat = rowsPerBeat;
    return d;
}

class SyncDeviceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        destroySyncDevice();
        currentDescriptor = nullptr;
        for (float& value : trackValues)
            value = 0.0f;
    }
    void create(const DemoDescriptor& d)
    {
        // Copied into the fixture because currentDescriptor keeps a pointer, and callers pass a
        // temporary that is gone once create returns.
        descriptor = d;
        currentDescriptor = &descriptor;
        createSyncDevice();
    }
    DemoDescriptor descriptor = {};
};

} // namespace

TEST(SyncTrackValue, InterpolationsBetweenTwoKeys)
{
    struct Case {
        int interpolation;
        double row;
        float expected;
    } cases[] = {
        {Linear, 9.9, 0.0f},     {Linear, 10.0, 0.0f},    {Linear, 15.0, 5.0f},     {Linear, 19.99, 9.99f},
        {Linear, 20.0, 10.0f},   {Linear, 1e6, 10.0f},    {Smoothstep, 15.0, 5.0f}, {Smoothstep, 12.5, 1.5625f},
        {Quadratic, 15.0, 2.5f}, {Quadratic, 12.0, 0.4f}, {Hold, 10.0, 0.0f},       {Hold, 15.0, 0.0f},
        {Hold, 19.99, 0.0f},     {Hold, 20.0, 10.0f},     {7, 15.0, 0.0f},          {-1, 12.0, 0.0f},
        {7, 9.0, 0.0f},          {7, 20.0, 10.0f},
    };
    for (const Case& c : cases) {
        std::vector<SyncKey> keys = {{10, 0.0f, c.interpolation}, {20, 10.0f, Linear}};
        SyncTrack track = makeTrack(keys);
        EXPECT_FLOAT_EQ(syncTrackValue(&track, c.row), c.expected)
            << "interpolation " << c.interpolation << " at row " << c.row;
    }
    std::vector<SyncKey> keys = {{10, 0.0f, Linear}, {20, 10.0f, Linear}};
    SyncTrack track = makeTrack(keys);
    // Just before the second key the blend must stay below its value, so the fraction of the row
    // has to count.
    EXPECT_LT(syncTrackValue(&track, 19.99), 10.0f);
}

TEST(SyncTrackValue, KeyLookupCoversEdgesAndManyKeys)
{
    std::vector<SyncKey> single = {{5, 3.0f, Linear}};
    SyncTrack one = makeTrack(single);
    for (double row : {-1e9, -100.0, 0.0, 4.99, 5.0, 5.5, 1000.0, 1e12})
        EXPECT_EQ(syncTrackValue(&one, row), 3.0f) << row;

    // Whole rows are floored, not truncated: -10.5 lies between the keys at -20 and -10.
    std::vector<SyncKey> negative = {{-20, 1.0f, Linear}, {-10, 2.0f, Linear}};
    SyncTrack neg = makeTrack(negative);
    EXPECT_FLOAT_EQ(syncTrackValue(&neg, -25.0), 1.0f);
    EXPECT_FLOAT_EQ(syncTrackValue(&neg, -15.0), 1.5f);
    // Truncation would give whole row -10 and so the second key's 2.0. The floor gives -11, which
    // keeps the first segment: 1 + 9.5 / 10 = 1.95.
    EXPECT_FLOAT_EQ(syncTrackValue(&neg, -10.5), 1.95f);
    EXPECT_FLOAT_EQ(syncTrackValue(&neg, -10.0), 2.0f);

    // Every segment of a long track, hit between and on keys.
    std::vector<SyncKey> many;
    for (int k = 0; k < 101; ++k)
        many.push_back({k * 4, (float)k, Linear});
    // Made only once the vector is full, since push_back may move the keys.
    SyncTrack ramp = makeTrack(many);
    for (int row = 0; row <= 400; ++row)
        EXPECT_FLOAT_EQ(syncTrackValue(&ramp, row + 0.5), row < 400 ? (row + 0.5f) / 4.0f : 100.0f) << row;

    SyncTrack empty = {(char*)"empty", nullptr, 0};
    EXPECT_EQ(syncTrackValue(&empty, 3.0), 0.0f);
    EXPECT_EQ(syncTrackValue(nullptr, 3.0), 0.0f);
}

// With the difference taken in double, the blend would be 16777217.5 and round to 16777218, so the
// exact comparison tells the two apart.
TEST(SyncTrackValue, DifferenceInFloatBlendInDouble)
{
    // 2^25 - 3 is not a float: the difference rounds to 33554428 before the blend, and
    // the blend's 16777217 then rounds to even.
    std::vector<SyncKey> keys = {{10, 3.0f, Linear}, {20, 33554432.0f, Linear}};
    SyncTrack track = makeTrack(keys);
    EXPECT_EQ(syncTrackValue(&track, 15.0), 16777216.0f);
}

TEST_F(SyncDeviceTest, ReadsNamedTracksAndEvaluatesAtTheDemoClock)
{
    writeTrack("scene", {{0, 1.0f, Hold}, {16, 2.0f, Hold}});
    writeTrack("cam.fov", {{0, 0.0f, Linear}, {1000, 1000.0f, Linear}});
    create(descriptorWith({"scene", "cam.fov", "absent"}, 35.75f, 4));

    ASSERT_NE(syncDevice, nullptr);
    EXPECT_STREQ(syncDevice->basePath, "./data/sync");
    EXPECT_EQ(syncTracks[0]->keyCount, 2);
    EXPECT_EQ(syncTracks[1]->keyCount, 2);
    EXPECT_EQ(syncTracks[2]->keyCount, 0);
    EXPECT_EQ(syncTracks[3], nullptr);
    EXPECT_NEAR(rowRate, 0.0023833f, 1e-7f);

    trackValues[3] = -7.0f;
    // 35.75 beats a minute at 4 rows a beat make 143 rows in 60 seconds. That is past the scene
    // key on row 16, and the second track's value equals its row.
    evaluateSyncTracksAt(60.0f);
    EXPECT_EQ(trackValues[0], 2.0f);
    EXPECT_NEAR(trackValues[1], 143.0f, 0.01f);
    EXPECT_EQ(trackValues[2], 0.0f);
    EXPECT_EQ(trackValues[3], -7.0f) << "slots after the last name are not written";
}

// Zero tempo and zero rows per beat are replaced by 120 and 4, which makes 120 * 4 / 60 = 8 rows a
// second. rowRate counts rows per millisecond, hence the factor of 1000.
TEST_F(SyncDeviceTest, ZeroTempoFallsBackToEightRowsPerSecond)
{
    writeTrack("part", {{0, 0.0f, Linear}, {100, 100.0f, Linear}});
    create(descriptorWith({"part"}, 0.0f, 0));
    EXPECT_EQ(syncBeatsPerMinute, 120.0f);
    EXPECT_EQ(syncRowsPerBeat, 4);
    EXPECT_FLOAT_EQ(rowRate * 1000.0f, 8.0f);
    evaluateSyncTracksAt(1.0f);
    EXPECT_FLOAT_EQ(trackValues[0], 8.0f);
}

TEST_F(SyncDeviceTest, NameListedTwiceIsOneTrackReadOnce)
{
    writeTrack("flash", {{0, 4.0f, Hold}});
    create(descriptorWith({"flash", "part", "flash"}, 35.75f, 4));
    EXPECT_EQ(syncTracks[0], syncTracks[2]);
    EXPECT_EQ(syncDevice->trackCount, 2);

    // The file now has two keys with another value, so a second read would show up in the checks
    // below.
    writeTrack("flash", {{0, 9.0f, Hold}, {4, 9.0f, Hold}});
    SyncTrack* again = getSyncTrack("flash");
    EXPECT_EQ(again, syncTracks[0]);
    ASSERT_EQ(again->keyCount, 1);
    EXPECT_EQ(again->keys[0].value, 4.0f);
    EXPECT_NE(getSyncTrack("Flash"), again) << "names are case-sensitive";
}

// The key count is limited by the bytes present as well as by the stored count. A count of 5 with
// 22 bytes behind it gives two whole keys, and 13 bytes give one. A count of zero is valid and
// logs nothing, even with bytes after it.
TEST_F(SyncDeviceTest, DamagedTrackFilesKeepOnlyCompleteKeys)
{
    const std::string two = keyBytes({{0, 1.0f, Linear}, {8, 2.0f, -1}});
    struct Case {
        // Also the track's name, so it must differ in each case: a repeated name would return the
        // track already read.
        const char* name;
        std::string bytes;
        int keys;
        bool logged;
    } cases[] = {
        {"exact", countBytes(2) + two, 2, false},
        {"short", countBytes(5) + two + "\1\2\3\4", 2, true},
        {"cut", countBytes(2) + two.substr(0, 13), 1, true},
        {"negative", countBytes(-3) + two, 0, true},
        {"huge", countBytes(INT32_MAX) + two, 2, true},
        {"zero", countBytes(0) + two, 0, false},
        {"tiny", std::string("\2\0", 2), 0, true},
        {"empty", std::string(), 0, true},
    };
    create(descriptorWith({}, 35.75f, 4));
    for (const Case& c : cases) {
        writeFile(std::string("./data/sync_") + c.name + ".track", c.bytes);
        clearLog();
        SyncTrack* track = getSyncTrack(c.name);
        EXPECT_EQ(track->keyCount, c.keys) << c.name;
        EXPECT_EQ(readLog().find(c.name) != std::string::npos, c.logged) << c.name << ": " << readLog();
        // The two source keys are on rows 0 and 8.
        for (int k = 0; k < track->keyCount; ++k)
            EXPECT_EQ(track->keys[k].row, k * 8) << c.name;
        if (track->keyCount == 2) {
            EXPECT_EQ(track->keys[1].interpolation, -1) << "the interpolation byte is signed";
        }
        // Only has to return; the value depends on the case and isn't checked.
        syncTrackValue(track, 4.0);
    }

    clearLog();
    EXPECT_EQ(readTrackFile(getSyncTrack("exact"), "./data/no_such.track"), 1);
    EXPECT_EQ(getSyncTrack("missing")->keyCount, 0);
    EXPECT_EQ(readLog(),
              "Sync track file ./data/no_such.track not found\n"
              "Sync track file ./data/sync_missing.track not found\n")
        << "a missing track file is named, and stays an empty track";
}

TEST_F(SyncDeviceTest, ArbitraryTrackFilesNeverHoldUnreadKeys)
{
    create(descriptorWith({}, 35.75f, 4));
    // A fixed seed gives the same files on every run. It must not be zero, because this shift and
    // xor generator would then produce only zeros.
    uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int i = 0; i < 300; ++i) {
        std::string bytes(next() % 200, '\0');
        for (char& b : bytes)
            b = (char)next();
        // Half of them with a plausible count, so the keys themselves are random.
        if (bytes.size() >= 4 && i % 2)
            bytes.replace(0, 4, countBytes((int32_t)(next() % 30)));
        std::string name = "random" + std::to_string(i);
        writeFile("./data/sync_" + name + ".track", bytes);
        SyncTrack* track = getSyncTrack(name.c_str());
        // The number of whole 9-byte keys that fit behind the 4-byte count: 25 bytes leave room
        // for (25 - 4) / 9 = 2. A file too short for the count has room for none.
        int room = bytes.size() >= 4 ? (int)(bytes.size() - 4) / 9 : 0;
        EXPECT_GE(track->keyCount, 0);
        EXPECT_LE(track->keyCount, room) << name;
        for (double row : {-1e12, -3.5, 0.0, 7.25, 1e12})
            syncTrackValue(track, row);
    }
}

TEST_F(SyncDeviceTest, OverlongNameIsRefusedAndLogged)
{
    create(descriptorWith({}, 35.75f, 4));
    std::string name(300, 'n');
    clearLog();
    SyncTrack* track = getSyncTrack(name.c_str());
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->keyCount, 0);
    EXPECT_NE(readLog().find("too long"), std::string::npos);
    // The refused name is remembered too, so asking again returns the same empty track.
    EXPECT_EQ(getSyncTrack(name.c_str()), track);
}

// Covers both ways to be without a device: creation that fails for lack of a descriptor, and a
// device already destroyed. Lookups must still return a track that can be used, and evaluation
// must be harmless.
TEST_F(SyncDeviceTest, WithoutADeviceLookupsGiveEmptyTracks)
{
    clearLog();
    currentDescriptor = nullptr;
    createSyncDevice();
    EXPECT_EQ(syncDevice, nullptr);
    EXPECT_NE(readLog().find("Sync device failed!\n"), std::string::npos);
    SyncTrack* track = getSyncTrack("scene");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->keyCount, 0);
    evaluateSyncTracksAt(10.0f);

    writeTrack("scene", {{0, 5.0f, Hold}});
    create(descriptorWith({"scene"}, 35.75f, 4));
    // TearDown calls this again, so destroying must also work when no device is left.
    destroySyncDevice();
    EXPECT_EQ(syncDevice, nullptr);
    EXPECT_EQ(syncTracks[0], nullptr);
    evaluateSyncTracksAt(10.0f);
    // The file holds 5 on row 0, so a value of 0 shows that nothing was evaluated after the device
    // went away.
    EXPECT_EQ(trackValues[0], 0.0f);
}
