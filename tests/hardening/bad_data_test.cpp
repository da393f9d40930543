// The real tanvelo binary, in capture mode at a small size (the music also played in real time
// through SDL's dummy driver), on a copy of the production's data in which one file is broken:
// missing, empty, cut short, random bytes, sizes and counts that no file of its length can
// hold, indices out of range, oversized shaders, track keys out of order or not finite. Each run
// must say what is wrong with that file, load everything else, finish its frames and exit with
// code 0; built with sanitizers, none may report.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_image.h"
#include "assets/descriptor.h"
#include "timeline/sync_tracks.h"
#include "support/gl_context.h"
#include "support/tanvelo_process.h"

namespace {

// Four frames over two seconds of the opening: every asset is loaded and processed, every
// track evaluated, the first scenes drawn. At this size the smallest post-chain targets have
// a side of 0, which must cost nothing either.
const char* const CAPTURE_ARGS[] = {"--capture", "cap", "--fps", "2", "--size", "64x36", "--to", "2", nullptr};
// Playback with the music through SDL's dummy driver, from a second before the end of the
// production (playbackArgs), so that the run ends by itself.
constexpr double PLAYBACK_SECONDS = 1.0;
constexpr int CAPTURED_FRAMES = 4;
constexpr int ASSET_ROWS = 43;
constexpr int RUN_TIMEOUT_MS = 240000;

//----------------------------------------------------------------------------------
// Breakages: each turns the file's bytes into the broken ones
//----------------------------------------------------------------------------------
typedef std::string (*Breakage)(const std::string& original);

std::string pseudoRandom(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1664525u + 1013904223u;
        c = (char)(seed >> 24);
    }
    return bytes;
}

std::string le16(unsigned v)
{
    return std::string{(char)(v & 0xFF), (char)(v >> 8)};
}

std::string le32(uint32_t v)
{
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

std::string tgaHeader(int type, int mapType, int mapLength, int mapBits, int width, int height, int depth,
                      int descriptor)
{
    std::string h;
    h += (char)0;
    h += (char)mapType;
    h += (char)type;
    h += le16(0) + le16(mapLength);
    h += (char)mapBits;
    h += le16(0) + le16(0) + le16(width) + le16(height);
    h += (char)depth;
    h += (char)descriptor;
    return h;
}

struct Key {
    int32_t row;
    float value;
    int8_t interpolation;
};

std::string trackFile(int32_t count, const std::vector<Key>& keys)
{
    std::string bytes = le32((uint32_t)count);
    for (const Key& k : keys) {
        uint32_t bits;
        std::memcpy(&bits, &k.value, 4);
        bytes += le32((uint32_t)k.row) + le32(bits);
        bytes += (char)k.interpolation;
    }
    return bytes;
}

// Sets the frame size of the first SOF marker of a JPEG.
std::string jpegWithSize(const std::string& jpeg, unsigned width, unsigned height)
{
    std::string bytes = jpeg;
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
        unsigned char m = (unsigned char)bytes[i + 1];
        if ((unsigned char)bytes[i] == 0xFF && (m == 0xC0 || m == 0xC1 || m == 0xC2)) {
            bytes[i + 5] = (char)(height >> 8);
            bytes[i + 6] = (char)(height & 0xFF);
            bytes[i + 7] = (char)(width >> 8);
            bytes[i + 8] = (char)(width & 0xFF);
            return bytes;
        }
    }
    return bytes;
}

// A shader that compiles, padded with a comment to exactly size bytes.
std::string paddedShader(const std::string& original, size_t size)
{
    std::string bytes = original + "\n//";
    bytes.resize(size - 1, 'x');
    return bytes + "\n";
}

const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
const float INFINITE = std::numeric_limits<float>::infinity();

std::string empty(const std::string&)
{
    return "";
}
std::string firstHalf(const std::string& s)
{
    return s.substr(0, s.size() / 2);
}
std::string firstBytes20(const std::string& s)
{
    return s.substr(0, 20);
}
std::string random4k(const std::string&)
{
    return pseudoRandom(4096, 11);
}
std::string randomSameSize(const std::string& s)
{
    return pseudoRandom(s.size(), 29);
}

// Meshes
std::string meshHugeCounts(const std::string&)
{
    return "BOF1 4294967295 4294967295 0 0 0\n0 1 2 3 4 5\n";
}
std::string meshNegativeCounts(const std::string&)
{
    return "BAF1 -3 -1 -2 0 0 0\n0 0 0 0 0 0\n";
}
std::string meshOverflowingFrames(const std::string&)
{
    return "BAF1 65536 1 4294967295 0 0 0\n0 0 0 0 0 0\n";
}
std::string meshTooManyVertices(const std::string&)
{
    return "BOF1 70000 0 0 0 0\n";
}
std::string meshIndexOutOfRange(const std::string&)
{
    return "BOF1 3 2 0 0 0\n0 0 0 0 0 0\n1 1 0 0 1 0\n2 0 1 0 0 1\n0 0 1 2\n1 0 2 40000\n";
}
std::string meshBadToken(const std::string& s)
{
    return s.substr(0, s.size() / 3) + " 1.5e99999 nonsense ";
}

// TGA
std::string tgaHugeSize(const std::string& s)
{
    return tgaHeader(2, 0, 0, 0, 65535, 65535, 24, 0) + s.substr(18, 300);
}
std::string tgaHugeRle(const std::string&)
{
    // 16000 x 16000 run-length pixels promised by a few packets.
    return tgaHeader(10, 0, 0, 0, 16000, 16000, 32, 8) + std::string("\xFF\x01\x02\x03\x04\xFF\x05\x06\x07\x08", 10);
}
std::string tgaBadDepth(const std::string& s)
{
    return tgaHeader(2, 0, 0, 0, 256, 256, 12, 0) + s.substr(18);
}
std::string tgaMapPastFile(const std::string&)
{
    return tgaHeader(1, 1, 65535, 24, 64, 64, 8, 0) + std::string(100, '\x07');
}
std::string tgaMapIndicesOutOfRange(const std::string&)
{
    return tgaHeader(1, 1, 2, 24, 16, 16, 8, 0) + std::string(6, '\x40') + std::string(256, '\xEE');
}
std::string tgaRleRunsPastEnd(const std::string&)
{
    // Every packet a 128-pixel run, the last one crossing the end of the picture.
    std::string body;
    for (int i = 0; i < 5; ++i)
        body += std::string("\xFF\x10\x20\x30", 4);
    return tgaHeader(10, 0, 0, 0, 100, 5, 24, 0) + body;
}

// JPEG
std::string jpegHugeSize(const std::string& s)
{
    return jpegWithSize(s, 65500, 65500);
}
std::string jpegZeroSize(const std::string& s)
{
    return jpegWithSize(s, 0, 0);
}
std::string jpegLargeButCut(const std::string& s)
{
    return jpegWithSize(s, 8000, 8000).substr(0, s.size() / 2);
}
std::string jpegHeaderOnly(const std::string& s)
{
    return s.substr(0, 2);
}

// Shaders
std::string shader20000(const std::string& s)
{
    return paddedShader(s, 20000);
}
std::string shader16384(const std::string& s)
{
    return paddedShader(s, 16384);
}
std::string shaderMarkerOnly(const std::string&)
{
    return "@";
}
std::string shaderScrambledGarbage(const std::string&)
{
    return "@" + pseudoRandom(3000, 5);
}
std::string shaderNotGlsl(const std::string&)
{
    return "void main() { this is not a shader; }\n";
}

// Tracks, with keys in the two seconds the capture plays (about five rows)
std::string trackCountTooLarge(const std::string&)
{
    return trackFile(100, {{0, 1.0f, 1}, {2, 2.0f, 1}});
}
std::string trackCountHuge(const std::string&)
{
    return trackFile(0x7FFFFFFF, {{0, 1.0f, 1}});
}
std::string trackCountNegative(const std::string&)
{
    return trackFile(-5, {{0, 1.0f, 1}, {2, 2.0f, 1}});
}
std::string trackKeysOutOfOrder(const std::string&)
{
    return trackFile(4, {{0, 1.0f, 2}, {4, 3.0f, 3}, {1, 1000.0f, 1}, {6, 2.0f, 1}});
}
std::string trackTwoKeysOnOneRow(const std::string&)
{
    return trackFile(4, {{0, 1.0f, 1}, {2, 5.0f, 1}, {2, 1.0f, 2}, {8, 3.0f, 1}});
}
std::string trackNotFinite(const std::string&)
{
    return trackFile(4, {{0, NOT_A_NUMBER, 1}, {1, INFINITE, 1}, {2, 1.0f, 1}, {3, -INFINITE, 1}});
}
std::string trackSceneNaN(const std::string&)
{
    return trackFile(3, {{0, 1.0f, 0}, {1, NOT_A_NUMBER, 1}, {3, 4.0f, 0}});
}
std::string trackHalfKey(const std::string& s)
{
    return s.substr(0, 4 + 9 + 4);
}

// Music
std::string mp3Garbage(const std::string& s)
{
    // An ID3 tag that claims the whole file, then random frames.
    return std::string("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + pseudoRandom(s.size() / 4, 3);
}
std::string mp3BadFrames(const std::string& s)
{
    // Frame sync words with every header field broken, between random bytes.
    std::string bytes = pseudoRandom(200000, 7);
    for (size_t i = 0; i + 4 < bytes.size(); i += 417) {
        bytes[i] = '\xFF';
        bytes[i + 1] = '\xFB';
    }
    return bytes;
}

struct BadDataCase {
    const char* name;      // the test's name
    const char* file;      // the data file broken
    Breakage breakage;     // null: the file is removed
    bool logsItsPath;      // false where the file still loads, or nothing is logged by design
    bool playback = false; // played in real time instead of captured (the music's other path)
};

const BadDataCase CASES[] = {
    // Meshes, static and animated
    {"MeshMissing", "balls.bof", nullptr, true},
    {"MeshEmpty", "tv.baf", empty, true},
    {"MeshCutShort", "thecity.bof", firstHalf, true},
    {"MeshRandomBytes", "Bigman2.bof", random4k, true},
    {"MeshHugeCounts", "sky_ball.bof", meshHugeCounts, true},
    {"MeshNegativeCounts", "Casual17_C_0.baf", meshNegativeCounts, true},
    {"MeshOverflowingFrameCount", "Casual17_D_0.baf", meshOverflowingFrames, true},
    {"MeshTooManyVertices", "bigman2_cage.bof", meshTooManyVertices, true},
    {"MeshIndexOutOfRange", "Casual17_B_0.baf", meshIndexOutOfRange, true},
    {"MeshBadNumber", "tv.baf", meshBadToken, true},
    // TGA
    {"TgaMissing", "test_col.tga", nullptr, true},
    {"TgaEmpty", "tv_col.tga", empty, true},
    {"TgaHeaderOnly", "Casual17_col.tga", firstBytes20, true},
    {"TgaCutShort", "thecity_col.tga", firstHalf, true},
    {"TgaRandomBytes", "ennis.tga", random4k, true},
    {"TgaHugeSize", "tv_gma.tga", tgaHugeSize, true},
    {"TgaHugeRunLengthSize", "Casual17_nrm.tga", tgaHugeRle, true},
    {"TgaUnknownDepth", "test_gma.tga", tgaBadDepth, true},
    {"TgaColourMapPastTheFile", "Casual17_gma.tga", tgaMapPastFile, true},
    // Indices past a map are black, runs past the picture are cut: both load.
    {"TgaColourIndicesOutOfRange", "test_col.tga", tgaMapIndicesOutOfRange, false},
    {"TgaRunsPastTheEnd", "tv_col.tga", tgaRleRunsPastEnd, false},
    // JPEG
    {"JpegMissing", "placeholder.jpg", nullptr, true},
    {"JpegEmpty", "no_nrm.jpg", empty, true},
    {"JpegCutShort", "credits.jpg", firstHalf, true},
    {"JpegRandomBytes", "Bigman2_col.jpg", randomSameSize, true},
    {"JpegHugeSize", "vemixLogo.jpg", jpegHugeSize, true},
    {"JpegZeroSize", "bounce.jpg", jpegZeroSize, true},
    {"JpegLargeAndCut", "Bigman2_nrm.jpg", jpegLargeButCut, true},
    {"JpegMarkerOnly", "pure_matte.jpg", jpegHeaderOnly, true},
    {"JpegInMeshRow", "ennis.jpg", random4k, true},
    // Shader sources
    {"ShaderMissing", "PBR.frag", nullptr, true},
    {"ShaderEmpty", "env.fs", empty, true},
    {"Shader20000Bytes", "PBR.vert", shader20000, true},
    {"Shader16384Bytes", "sRGB.frag", shader16384, true},
    {"ShaderMarkerOnly", "base.vs", shaderMarkerOnly, true},
    {"ShaderScrambledGarbage", "PBR_light.frag", shaderScrambledGarbage, true},
    {"ShaderDoesNotCompile", "post_uv.vert", shaderNotGlsl, true},
    // Sync tracks
    {"TrackMissing", "sync_scene.track", nullptr, true},
    {"TrackEmpty", "sync_cam.x.track", empty, true},
    {"TrackHalfAKey", "sync_cam.y.track", trackHalfKey, true},
    {"TrackCountTooLarge", "sync_part.track", trackCountTooLarge, true},
    {"TrackCountHuge", "sync_cam.fov.track", trackCountHuge, true},
    {"TrackCountNegative", "sync_cam.z.track", trackCountNegative, true},
    {"TrackKeysOutOfOrder", "sync_cam.h.track", trackKeysOutOfOrder, true},
    {"TrackTwoKeysOnOneRow", "sync_cam.p.track", trackTwoKeysOnOneRow, true},
    {"TrackValuesNotFinite", "sync_cam.b.track", trackNotFinite, true},
    {"TrackSceneNaN", "sync_scene.track", trackSceneNaN, true},
    {"TrackPartNotFinite", "sync_part.track", trackNotFinite, true},
    {"TrackRandomBytes", "sync_flash.track", random4k, true},
    // Music
    {"MusicMissing", "toune.mp3", nullptr, true},
    {"MusicEmpty", "toune.mp3", empty, true},
    {"MusicCutShort", "toune.mp3", firstHalf, false},
    {"MusicRandomBytes", "toune.mp3", random4k, true},
    {"MusicCorruptTag", "toune.mp3", mp3Garbage, true},
    // The decoder plays whatever frames it can find between the broken ones.
    {"MusicBrokenFrames", "toune.mp3", mp3BadFrames, false},
    {"PlaybackMusicMissing", "toune.mp3", nullptr, true, true},
    {"PlaybackMusicRandomBytes", "toune.mp3", random4k, true, true},
    // The start lies past the end of what is left: the music is silent.
    {"PlaybackMusicCutShort", "toune.mp3", firstHalf, false, true},
    {"PlaybackMusicBrokenFrames", "toune.mp3", mp3BadFrames, false, true},
};

//----------------------------------------------------------------------------------
// The run
//----------------------------------------------------------------------------------
std::vector<std::string> dataFiles()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(TEST_DATA_DIR)) {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// <case>/data/ of links to the production's files, the broken one written in place of its
// link. Each case has a folder of its own, so that all of them can run in one process too.
bool makeDataCopy(const BadDataCase& c)
{
    if (mkdir(c.name, 0755) != 0 || mkdir((std::string(c.name) + "/data").c_str(), 0755) != 0)
        return false;
    for (const std::string& name : dataFiles()) {
        std::string from = std::string(TEST_DATA_DIR) + "/" + name;
        std::string to = std::string(c.name) + "/data/" + name;
        if (name == c.file) {
            if (!c.breakage)
                continue;
            std::string bytes = c.breakage(readWholeFile(from));
            FILE* file = std::fopen(to.c_str(), "wb");
            if (!file)
                return false;
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        } else if (symlink(from.c_str(), to.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

// Exit code of the binary run in folder, -1 when it had to be killed; output in the folder's
// stdout.txt and stderr.txt. Each run has an X server of its own, so that its window takes no
// keys that other tests send to theirs (an Escape there would end a capture here).
int runPlayer(const char* folder, const char* const* args)
{
    PrivateDisplay display = startPrivateDisplay("640x480x24");
    if (display.name.empty()) {
        stopPrivateDisplay(display);
        ADD_FAILURE() << "Xvfb did not start";
        return -1;
    }
    std::string binary = TEST_BINARY_DIR "/tanvelo";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder) != 0)
            _exit(126);
        setenv("DISPLAY", display.name.c_str(), 1);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv = {binary.data()};
        for (const char* const* arg = args; *arg; ++arg)
            argv.push_back(const_cast<char*>(*arg));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int result = -1;
    for (int waited = 0; waited <= RUN_TIMEOUT_MS; waited += 20) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (result == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    stopPrivateDisplay(display);
    return result;
}

// --start one second before the production ends: the scene track's last key, in seconds.
const char* const* playbackArgs()
{
    static std::string start;
    static const char* args[] = {"--start", nullptr, "--size", "64x36", "--windowed", nullptr};
    if (start.empty()) {
        SyncTrack scene = {(char*)"scene", nullptr, 0};
        readTrackFile(&scene, TEST_DATA_DIR "/sync_scene.track");
        double rowsPerSecond = (double)demoDescriptor.rowsPerBeat * demoDescriptor.beatsPerMinute / 60.0;
        double end = scene.keyCount > 0 ? scene.keys[scene.keyCount - 1].row / rowsPerSecond : 0.0;
        std::free(scene.keys);
        start = std::to_string(end > PLAYBACK_SECONDS ? end - PLAYBACK_SECONDS : 0.0);
        args[1] = start.c_str();
    }
    return args;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// What every run must show, broken file or not.
void expectCompleteRun(int exitCode, const std::string& log, const std::string& err, bool playback)
{
    EXPECT_EQ(exitCode, 0);
    for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "UndefinedBehaviorSanitizer"})
        EXPECT_EQ(err.find(report), std::string::npos) << report << " in stderr";
    EXPECT_EQ(countOf(log, "loading <"), (size_t)ASSET_ROWS);
    EXPECT_NE(log.find("loading complete!\n"), std::string::npos);
    EXPECT_NE(log.find("data processing complete!\n"), std::string::npos);
    if (playback) {
        EXPECT_NE(log.find("Frames: "), std::string::npos) << "the frame statistics of the end";
    } else {
        EXPECT_NE(log.find("Captured " + std::to_string(CAPTURED_FRAMES) + " frames"), std::string::npos);
    }
}

class BadData : public ::testing::TestWithParam<BadDataCase> {};

// Shown by ctest and in failures instead of the record's bytes.
void PrintTo(const BadDataCase& c, std::ostream* out)
{
    *out << c.file;
}

} // namespace

TEST(BadDataBaseline, TheUnbrokenProductionLogsNoProblem)
{
    BadDataCase none = {"Baseline", "", nullptr, false};
    ASSERT_TRUE(makeDataCopy(none));
    int exitCode = runPlayer(none.name, CAPTURE_ARGS);
    std::string log = readWholeFile("Baseline/demo.log");
    expectCompleteRun(exitCode, log, readWholeFile("Baseline/stderr.txt"), false);
    // Anything naming a data file, and any GL error, is a problem of the data or the engine.
    std::string problems;
    for (const std::string& line : linesOf(log)) {
        if (line.rfind("loading <", 0) == 0)
            continue;
        if (line.find("./data/") != std::string::npos || line.find("GL ERROR") != std::string::npos)
            problems += line + "\n";
    }
    EXPECT_EQ(problems, "");
    if (HasFailure())
        std::printf("demo.log of the run:\n%s\n", log.c_str());
}

TEST_P(BadData, IsNamedAndTheRestLoads)
{
    const BadDataCase& c = GetParam();
    ASSERT_TRUE(makeDataCopy(c)) << c.file;
    int exitCode = runPlayer(c.name, c.playback ? playbackArgs() : CAPTURE_ARGS);
    const std::string folder = std::string(c.name) + "/";
    std::string log = readWholeFile(folder + "demo.log");
    std::string err = readWholeFile(folder + "stderr.txt");
    expectCompleteRun(exitCode, log, err, c.playback);

    const std::string path = std::string("./data/") + c.file;
    bool named = false;
    std::string said, otherFiles, glErrors;
    for (const std::string& line : linesOf(log)) {
        if (line.rfind("loading <", 0) == 0)
            continue;
        if (line.find(c.file) != std::string::npos) {
            named = true;
            said += line + "\n";
        }
        // Only the broken file may be complained about: the rest loads as it should.
        if (line.find("./data/") != std::string::npos && line.find(path) == std::string::npos)
            otherFiles += line + "\n";
        // A broken asset must not leave the frames a GL error to raise.
        if (line.find("GL ERROR") != std::string::npos)
            glErrors += line + "\n";
    }
    EXPECT_EQ(otherFiles, "") << "other files named";
    EXPECT_EQ(glErrors, "");
    if (c.logsItsPath) {
        EXPECT_TRUE(named) << c.file << " is not named";
    }
    std::printf("%s", said.c_str());
    if (HasFailure())
        std::printf("demo.log of the run:\n%s\nstderr:\n%s\n", log.c_str(), err.c_str());
}

TEST(BadDataBaseline, NoDataDirectoryAtAll)
{
    ASSERT_EQ(mkdir("NoData", 0755), 0);
    int exitCode = runPlayer("NoData", CAPTURE_ARGS);
    std::string log = readWholeFile("NoData/demo.log");
    expectCompleteRun(exitCode, log, readWholeFile("NoData/stderr.txt"), false);
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos);
    EXPECT_NE(log.find("can't open shader file <./data/PBR.vert>"), std::string::npos);
    EXPECT_NE(log.find("file <./data/thecity.bof> not found"), std::string::npos);
    if (HasFailure())
        std::printf("demo.log of the run:\n%s\n", log.c_str());
}

// A missing cam.fov track reads 0 everywhere: a perspective of 0 degrees divides by zero, and
// the city of the opening would be black. The camera keeps its lens instead.
TEST(BadDataPicture, AMissingFieldOfViewTrackStillShowsTheCity)
{
    BadDataCase c = {"FovMissing", "sync_cam.fov.track", nullptr, false};
    ASSERT_TRUE(makeDataCopy(c));
    const char* const args[] = {"--capture", "cap", "--fps", "1", "--size", "64x36",
                                "--from",    "4",   "--to",  "5", nullptr};
    EXPECT_EQ(runPlayer(c.name, args), 0);
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(readPngImage("FovMissing/cap/frame_000000.png", &width, &height, &rgb));
    long sum = 0;
    for (unsigned char v : rgb)
        sum += v;
    // The unbroken frame averages about 86 of 255.
    EXPECT_GT(sum / (long)rgb.size(), 20) << "a black frame";
}

INSTANTIATE_TEST_SUITE_P(EachBrokenFile, BadData, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<BadDataCase>& info) {
                             return std::string(info.param.name);
                         });
