// Recorded camera keys: the choreography source edited in the form its compiler reads, and
// the track files patched to what that source compiles to, so a recording plays back at once
// and a rebuild keeps it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit/camera_recording.h"
#include "edit/choreography_edit.h"
#include "base/file.h"
#include "tools/choreography.h"

namespace {

std::string productionChoreography()
{
    std::string text;
    readWholeFile(TANVELO_CONTENT_DIR "/choreography.txt", &text);
    return text;
}

int trackIndex(const char* name)
{
    for (int t = 0; t < TRACK_COUNT; ++t)
        if (std::string(TRACK_NAMES[t]) == name)
            return t;
    return -1;
}

// A compiled track as the player holds it.
struct LoadedTrack {
    std::vector<SyncKey> keys;
    SyncTrack track() { return SyncTrack{(char*)"t", keys.data(), (int)keys.size()}; }
};

LoadedTrack loaded(const std::vector<ChoreographyKey>& keys)
{
    LoadedTrack t;
    for (const ChoreographyKey& k : keys)
        t.keys.push_back(SyncKey{k.row, k.value, k.interpolation});
    return t;
}

} // namespace

TEST(CameraRecording, ValuesAreWrittenShortAndReadBackAsWritten)
{
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {1.0f, "1"},          {0.5f, "0.5"},          {-0.0f, "0"},
        {-0.00001f, "0"},     {12.34567f, "12.3457"}, {-73.6125f, "-73.6125"},
        {1.0e7f, "10000000"}, {359.99999f, "360"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyValueText(c.value), c.text) << c.value;
        EXPECT_EQ(keyValueText(keyValueAsRead(c.value)), c.text) << "stable through a second round";
    }
}

TEST(CameraRecording, KeyPutIntoATrackFileTakesTheInterpolationInForce)
{
    std::vector<SyncKey> keys = {{10, 1.0f, Linear}, {20, 2.0f, Hold}, {30, 3.0f, Smoothstep}};
    SyncTrack track{(char*)"t", keys.data(), 3};
    struct Case {
        int row;
        int interpolation;
        std::vector<int> rows; // of the file's keys
    } cases[] = {
        {5, Linear, {5, 10, 20, 30}}, // before the first key
        {10, Linear, {10, 20, 30}},   // replaces it
        {15, Linear, {10, 15, 20, 30}}, {20, Hold, {10, 20, 30}},
        {25, Hold, {10, 20, 25, 30}},   {40, Smoothstep, {10, 20, 30, 40}}, // after the last
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordedInterpolation(&track, c.row), c.interpolation) << c.row;
        std::string bytes = trackFileWithKey(&track, c.row, 9.5f, c.interpolation);
        ASSERT_EQ(bytes.size(), 4 + 9 * c.rows.size()) << c.row;
        // Keys are 9 bytes apart: their fields are read with memcpy, never through a cast.
        int32_t count = 0;
        std::memcpy(&count, bytes.data(), 4);
        EXPECT_EQ(count, (int32_t)c.rows.size());
        for (size_t k = 0; k < c.rows.size(); ++k) {
            const char* key = bytes.data() + 4 + 9 * k;
            int32_t row = 0;
            float value = 0;
            std::memcpy(&row, key, 4);
            std::memcpy(&value, key + 4, 4);
            EXPECT_EQ(row, c.rows[k]) << c.row;
            if (c.rows[k] == c.row) {
                EXPECT_EQ(value, 9.5f);
                EXPECT_EQ(key[8], c.interpolation);
            } else {
                EXPECT_EQ(value, (float)(c.rows[k] / 10)) << "other keys stay as they were";
            }
        }
    }
    SyncTrack empty{(char*)"e", nullptr, 0};
    EXPECT_EQ(recordedInterpolation(&empty, 3), Linear);
    EXPECT_EQ(trackFileWithKey(&empty, 3, 1.0f, Linear).size(), 13u);
}

// Every kind of place a key can land in the production's own choreography: a shot's row, the
// last row of a cut shot, a hand-written key, a row with no key, and a row recorded twice.
TEST(CameraRecording, RecordedSourceCompilesToThePatchedTrackFiles)
{
    std::string text = productionChoreography();
    ASSERT_FALSE(text.empty());
    Choreography before;
    ASSERT_TRUE(parseChoreography(text, "choreography.txt", before));

    struct Recording {
        RecordedKey key;
    } recordings[] = {
        {{"cam.x", 100, keyValueAsRead(12.34567f), Linear}}, // in a shot
        {{"cam.fov", 111, 50.0f, Hold}},                     // a cut shot's last row
        {{"cam.b", 80, 5.0f, Smoothstep}},                   // the hand-written "80 -10 smooth"
        {{"cam.b", 90, 2.5f, Smoothstep}},                   // between hand-written keys
        {{"cam.x", 270, -1.0f, Hold}},                       // the bridge, no shot
        {{"cam.x", 100, 7.0f, Linear}},                      // recorded again
    };
    Choreography previous = before;
    for (const Recording& r : recordings) {
        SCOPED_TRACE(std::string(r.key.track) + " row " + std::to_string(r.key.row));
        text = recordChoreographyKeys(text, &r.key, 1);
        Choreography after;
        ASSERT_TRUE(parseChoreography(text, "choreography.txt", after)) << text.substr(text.size() - 400);
        int t = trackIndex(r.key.track);
        for (int other = 0; other < TRACK_COUNT; ++other) {
            if (other == t) {
                LoadedTrack track = loaded(previous.tracks[t]);
                SyncTrack sync = track.track();
                EXPECT_EQ(encodeTrack(after.tracks[t]),
                          trackFileWithKey(&sync, r.key.row, r.key.value, r.key.interpolation));
            } else {
                EXPECT_EQ(encodeTrack(after.tracks[other]), encodeTrack(previous.tracks[other])) << TRACK_NAMES[other];
            }
        }
        previous = after;
    }
    EXPECT_NE(text.find("\n   80  5  smooth"), std::string::npos) << "the hand-written key changed in place";
    size_t marker = text.find(RECORDED_BLOCK_MARKER);
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(text.find(RECORDED_BLOCK_MARKER, marker + 1), std::string::npos);
    EXPECT_EQ(text.substr(marker), std::string(RECORDED_BLOCK_MARKER) +
                                       "\n"
                                       "track cam.x\n"
                                       "  100  7  linear\n"
                                       "  270  -1  hold\n"
                                       "track cam.fov\n"
                                       "  111  50  hold\n"
                                       "track cam.b\n"
                                       "   90  2.5  smooth\n");
}

TEST(CameraRecording, SmallSourcesAndTheirEdges)
{
    struct Case {
        const char* text;
        RecordedKey key;
        const char* expected;
    } cases[] = {
        // No newline at the end; a comment that looks like a key is not one.
        {"track cam.x\n  10 1 hold # 20 5 hold",
         {"cam.x", 20, 3.0f, Hold},
         "track cam.x\n  10 1 hold # 20 5 hold\n\n" RECORDED_BLOCK_MARKER "\ntrack cam.x\n   20  3  hold\n"},
        // The value word alone changes: spacing, interpolation and comment stay.
        {"track cam.y\n\t10\t1.0\tlinear\t# start\n",
         {"cam.y", 10, -2.25f, Linear},
         "track cam.y\n\t10\t-2.25\tlinear\t# start\n"},
        // A key line of another track on the row is left alone.
        {"track cam.x\n 10 1 hold\ntrack cam.y\n 10 1 hold\n",
         {"cam.y", 10, 4.0f, Hold},
         "track cam.x\n 10 1 hold\ntrack cam.y\n 10 4 hold\n"},
        // After a shot line, rows belong to no track.
        {"track cam.z\nshot 0 10 from 0 0 0 look 1 1 1 fov 60\n",
         {"cam.z", 0, 1.0f, Linear},
         "track cam.z\nshot 0 10 from 0 0 0 look 1 1 1 fov 60\n\n" RECORDED_BLOCK_MARKER
         "\ntrack cam.z\n    0  1  linear\n"},
        {"", {"cam.h", 4, 90.0f, 7}, RECORDED_BLOCK_MARKER "\ntrack cam.h\n    4  90  linear\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordChoreographyKeys(c.text, &c.key, 1), c.expected) << c.text;
}
