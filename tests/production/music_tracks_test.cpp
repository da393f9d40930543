// The generated music and sync tracks: the tracks read back through the engine's reader and
// tell a story the sequencer can play to its end, the music decodes and lasts as long as the
// choreography at its loudness target, and the generator writes the same bytes every time.
#include <gtest/gtest.h>

#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "production/production_tracks.h"
#include "support/tanvelo_process.h"

namespace {

struct Decoded {
    int ok = 0;
    long rate = 0;
    int channels = 0;
    size_t frames = 0;
    int peak = 0;
    double sumSquares = 0.0;
    double midSquares = 0.0, sideSquares = 0.0;
};

Decoded decodeMp3(const std::string& path)
{
    Decoded d;
    mpg123_handle* h = mpg123_new(nullptr, nullptr);
    if (!h)
        return d;
    int encoding = 0;
    if (mpg123_open(h, path.c_str()) == MPG123_OK &&
        mpg123_getformat(h, &d.rate, &d.channels, &encoding) == MPG123_OK) {
        mpg123_format_none(h);
        mpg123_format(h, d.rate, d.channels, MPG123_ENC_SIGNED_16);
        std::vector<short> buffer(16384);
        size_t bytes = 0;
        int result;
        while ((result = mpg123_read(h, reinterpret_cast<unsigned char*>(buffer.data()), buffer.size() * sizeof(short),
                                     &bytes)) == MPG123_OK ||
               result == MPG123_NEW_FORMAT) {
            size_t samples = bytes / sizeof(short);
            for (size_t i = 0; i < samples; ++i) {
                d.peak = std::max(d.peak, std::abs(int(buffer[i])));
                d.sumSquares += double(buffer[i]) * buffer[i];
            }
            for (size_t i = 0; d.channels == 2 && i + 1 < samples; i += 2) {
                double mid = 0.5 * (double(buffer[i]) + buffer[i + 1]),
                       side = 0.5 * (double(buffer[i]) - buffer[i + 1]);
                d.midSquares += mid * mid;
                d.sideSquares += side * side;
            }
            d.frames += samples / size_t(d.channels);
        }
        d.ok = result == MPG123_DONE;
        mpg123_close(h);
    }
    mpg123_delete(h);
    return d;
}

} // namespace

TEST(ProductionTracks, EveryTrackReadsBackInOrder)
{
    ASSERT_STREQ(DESCRIPTOR_NAMES[TRACK_SCENE], "scene");
    ASSERT_STREQ(DESCRIPTOR_NAMES[TRACK_CAM_FOV], "cam.fov");
    ASSERT_EQ(DESCRIPTOR_NAMES[TRACK_COUNT], nullptr);
    Tracks t;
    for (int i = 0; i < TRACK_COUNT; ++i) {
        SCOPED_TRACE(DESCRIPTOR_NAMES[i]);
        ASSERT_TRUE(t.read[i]) << trackPath(DESCRIPTOR_NAMES[i]);
        const SyncTrack& track = t.tracks[i];
        ASSERT_GT(track.keyCount, 0);
        // Exactly the keys the file announces, nothing after them.
        EXPECT_EQ(readWholeFile(trackPath(DESCRIPTOR_NAMES[i])).size(), size_t(4 + 9 * track.keyCount));
        for (int k = 0; k < track.keyCount; ++k) {
            EXPECT_TRUE(std::isfinite(track.keys[k].value)) << "key " << k;
            EXPECT_GE(track.keys[k].interpolation, Hold) << "key " << k;
            EXPECT_LE(track.keys[k].interpolation, Quadratic) << "key " << k;
            EXPECT_GE(track.keys[k].row, 0) << "key " << k;
            EXPECT_LE(track.keys[k].row, t.endRow()) << "key " << k;
            if (k > 0) {
                EXPECT_LT(track.keys[k - 1].row, track.keys[k].row) << "key " << k;
            }
        }
    }
}

// Walks the whole demo a quarter row at a time, as the sequencer would see it.
TEST(ProductionTracks, TheStoryPlaysToItsEnd)
{
    Tracks t;
    int end = t.endRow();
    ASSERT_GT(end, 0);
    EXPECT_EQ(t.at(TRACK_SCENE, end), -1.0f);
    EXPECT_EQ(t.at(TRACK_PART, end), -1.0f);

    const std::set<int> known = {-3, -1, 1, 2, 3, 4, 5, 6, 7, 10, 11};
    std::set<int> shown;
    int previous = -1;
    int lastDancerScene = -1; // the city or TV scene (1 to 7) that last posed or parked dancer 0
    for (double row = 0.0; row < end; row += 0.25) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        float scene = t.at(TRACK_SCENE, row), part = t.at(TRACK_PART, row);
        ASSERT_EQ(scene, std::trunc(scene));
        int number = int(scene);
        ASSERT_TRUE(known.count(number));
        shown.insert(number);
        // Neither end rule may fire early.
        ASSERT_FALSE(number == -1 && part == -1.0f);
        ASSERT_FALSE(previous == 9 && number == 1);
        if (number >= 1 && number <= 7) {
            ASSERT_GE(part, 0.0f); // the fraction of part is a loop phase
            float fov = t.at(TRACK_CAM_FOV, row);
            ASSERT_GT(fov, 20.0f);
            ASSERT_LT(fov, 120.0f);
            ASSERT_GT(t.at(TRACK_CAM_Y, row), 1.0f); // above the street
        }
        if (number == -3) {
            // The strip is four viewports tall and covers the view while part is 0 to 3.
            ASSERT_GE(part, 0.0f);
            ASSERT_LE(part, 3.0f);
        }
        if (number == 11) {
            // The TVs alone: the last city scene has parked dancer 0 out of sight.
            ASSERT_TRUE(lastDancerScene == 2 || lastDancerScene == 3 || lastDancerScene == 7) << lastDancerScene;
        }
        if (number >= 1 && number <= 7)
            lastDancerScene = number;
        previous = number;
    }
    for (int scene : {1, 2, 3, 4, 5, 6, 7, 10, 11, -3})
        EXPECT_TRUE(shown.count(scene)) << "scene " << scene;
}

TEST(ProductionTracks, DancersStepOnTheBeat)
{
    Tracks t;
    // While a dancer dances, part rises by half a loop per row (one step per beat).
    int dancing = 0;
    for (int row = 0; row + 1 < t.endRow(); ++row) {
        int scene = int(t.at(TRACK_SCENE, row));
        if (scene < 1 || scene > 7 || int(t.at(TRACK_SCENE, row + 1)) != scene)
            continue;
        float step = t.at(TRACK_PART, row + 1) - t.at(TRACK_PART, row);
        if (step == 0.0f)
            continue; // a freeze
        EXPECT_NEAR(step, 0.5f, 1e-4f) << "row " << row;
        ++dancing;
    }
    EXPECT_GT(dancing, t.endRow() / 2);
}

// The camera of the 3D scenes never stands still for a beat: within every row some camera
// track changes, through the last rows before every cut as anywhere else.
TEST(ProductionTracks, TheCameraMovesThroughEveryRowUpToTheCut)
{
    Tracks t;
    const int camera[] = {TRACK_CAM_X, TRACK_CAM_Y, TRACK_CAM_Z, TRACK_CAM_H, TRACK_CAM_P, TRACK_CAM_B, TRACK_CAM_FOV};
    auto is3d = [](float scene) { return scene >= 1.0f && scene <= 11.0f; };
    int cutsChecked = 0;
    for (int row = 0; row + 1 <= t.endRow(); ++row) {
        float scene = t.at(TRACK_SCENE, row);
        if (!is3d(scene))
            continue;
        float next = t.at(TRACK_SCENE, row + 1);
        bool beforeCut = false;
        for (int ahead = 1; ahead <= 4; ++ahead)
            beforeCut = beforeCut || t.at(TRACK_SCENE, row + ahead) != scene;
        if (next == -1.0f)
            break; // the end: the picture rests on its last frame
        // Both samples of a pair inside the row: across a cut the camera jumps anyway.
        for (double at : {double(row), row + 0.45}) {
            float change = 0.0f;
            for (int track : camera)
                change = std::max(change, std::fabs(t.at(track, at + 0.45) - t.at(track, at)));
            EXPECT_GT(change, 1e-3f) << "row " << at << (beforeCut ? ", in the last 4 rows before a cut" : "");
        }
        if (next != scene)
            ++cutsChecked;
    }
    EXPECT_GE(cutsChecked, 20);
}

// Vertices of a dancer's pelvis, picked in the first frame: the band of the hips, inside the
// legs' width (the figure is 9 units tall in its file, hips at 4.3 to 5.3).
std::vector<uint32_t> pelvisVertices(const MeshData& mesh)
{
    std::vector<uint32_t> picked;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const Vec3& p = mesh.vertices[v].position;
        if (p.y > 4.3f && p.y < 5.3f && std::fabs(p.x) < 0.9f)
            picked.push_back(v);
    }
    return picked;
}

// Every dancer's hips are lowest within one animation frame of a beat, in each of the two
// steps of its loop; the beats' loop phases are those of the part track on whole rows.
TEST(ProductionTracks, EveryDancersHipsAreLowestOnTheBeat)
{
    Tracks t;
    std::set<int> beatFrames; // frames of the loop shown on the beat, out of the file's count
    MeshData first{};
    ASSERT_TRUE(readMeshFile(&first, dataPath("Casual17_B_0.baf").c_str()));
    const int frames = int(first.frameCount);
    std::free(first.vertices);
    std::free(first.indices);
    for (int row = 0; row < t.endRow(); ++row) {
        float scene = t.at(TRACK_SCENE, row);
        if (scene < 1.0f || scene > 7.0f)
            continue;
        double phase = std::fmod(double(t.at(TRACK_PART, row)), 1.0);
        beatFrames.insert(int(std::lround(phase * frames)) % frames);
    }
    ASSERT_FALSE(beatFrames.empty());
    for (const char* file : {"Casual17_B_0.baf", "Casual17_C_0.baf", "Casual17_D_0.baf"}) {
        SCOPED_TRACE(file);
        MeshData mesh{};
        ASSERT_TRUE(readMeshFile(&mesh, dataPath(file).c_str()));
        std::vector<uint32_t> pelvis = pelvisVertices(mesh);
        ASSERT_GT(pelvis.size(), 10u);
        std::vector<double> height(mesh.frameCount, 0.0);
        for (uint32_t f = 0; f < mesh.frameCount; ++f) {
            for (uint32_t v : pelvis)
                height[f] += mesh.vertices[size_t(f) * mesh.vertexCount + v].position.y;
            height[f] /= double(pelvis.size());
        }
        for (int step = 0; step < 2; ++step) {
            int lowest = step * frames / 2;
            for (int f = step * frames / 2; f < (step + 1) * frames / 2; ++f)
                if (height[size_t(f)] < height[size_t(lowest)])
                    lowest = f;
            int distance = frames;
            for (int beat : beatFrames) {
                int d = std::abs(lowest - beat);
                distance = std::min(distance, std::min(d, frames - d));
            }
            EXPECT_LE(distance, 1) << "step " << step << ": lowest in frame " << lowest << " of " << frames;
        }
        std::free(mesh.vertices);
        std::free(mesh.indices);
    }
}

TEST(ProductionMusic, DecodesAndLastsAsLongAsTheChoreography)
{
    Decoded d = decodeMp3(dataPath("toune.mp3"));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    Tracks t;
    double seconds = double(d.frames) / double(d.rate);
    double choreography = t.endRow() / rowsPerSecond();
    EXPECT_NEAR(seconds, choreography, 0.25);
    EXPECT_GT(seconds, 140.0);
    EXPECT_LT(seconds, 170.0);
    // Loud enough to hear, and never clipped.
    double rms = std::sqrt(d.sumSquares / double(d.frames * size_t(d.channels))) / 32768.0;
    EXPECT_GT(20.0 * std::log10(rms), -24.0);
    EXPECT_LT(d.peak, 32700);
    // Not nearly mono: the side signal within 12 dB of the middle.
    ASSERT_GT(d.midSquares, 0.0);
    EXPECT_GT(10.0 * std::log10(d.sideSquares / d.midSquares), -12.0);
}

// A number from the summary of ffmpeg's loudness meter: "I:" (LUFS) or "Peak:" (dBTP).
double ebur128Value(const std::string& summary, const std::string& label)
{
    size_t at = summary.find(label);
    return at == std::string::npos ? NAN : std::atof(summary.c_str() + at + label.size());
}

TEST(ProductionMusic, IsMasteredToTheLoudnessTargetWithRoomUnderFullScale)
{
    ASSERT_FALSE(shellOutput("command -v ffmpeg").empty()) << "needs ffmpeg (scripts/install-deps.sh)";
    std::string out = shellOutput("(ffmpeg -hide_banner -nostats -i '" + dataPath("toune.mp3") +
                                  "' -af ebur128=peak=true -f null - 2>&1)");
    size_t summary = out.rfind("Summary:");
    ASSERT_NE(summary, std::string::npos) << out.substr(0, 2000);
    out = out.substr(summary);
    double integrated = ebur128Value(out, "I:"), truePeak = ebur128Value(out, "Peak:");
    EXPECT_NEAR(integrated, -14.0, 1.0) << out;
    EXPECT_LE(truePeak, -1.5) << out;
}

TEST(ProductionData, GeneratorWritesTheSameBytesAgain)
{
    std::string generator = std::string(TEST_BINARY_DIR) + "/tools/tanvelo_content";
    std::filesystem::create_directory("again");
    ASSERT_EQ(std::system((generator + " again > generator.out 2>&1").c_str()), 0) << readWholeFile("generator.out");
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
        std::string name = entry.path().filename().string();
        if (name == ".generated")
            continue;
        std::string first = readWholeFile(entry.path().string());
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == readWholeFile("again/" + name)) << name << " differs between two runs";
        ++compared;
    }
    EXPECT_GT(compared, 40);
}
