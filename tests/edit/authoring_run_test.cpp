// The real player in authoring mode on the test display, driven with X key events (xdotool):
// every transport key lands on the row it should, with the music's own position in step.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "capture/png_image.h"
#include "support/tanvelo_process.h"

namespace {

// One "Edit: <action> at <time> s, row <row>, music <time> s" line of demo.log.
struct TransportLine {
    std::string action;
    double time = -1.0, row = -1.0, music = -1.0;
};

std::vector<TransportLine> transportLines(const std::string& log)
{
    std::vector<TransportLine> lines;
    std::istringstream in(log);
    std::string text;
    while (std::getline(in, text)) {
        if (text.rfind("Edit: ", 0) != 0)
            continue;
        size_t at = text.rfind(" at ");
        TransportLine line;
        if (at == std::string::npos ||
            std::sscanf(text.c_str() + at, " at %lf s, row %lf, music %lf s", &line.time, &line.row, &line.music) < 2)
            continue;
        line.action = text.substr(6, at - 6);
        lines.push_back(line);
    }
    return lines;
}

// The key straight to the window, with Shift or Ctrl in its state.
bool sendKey(const std::string& window, KeySym key, unsigned modifiers = 0)
{
    return sendKeyEvent(window, XKeysymToString(key), modifiers & ShiftMask, modifiers & ControlMask);
}

bool haveDisplayTools()
{
    return std::getenv("DISPLAY") && !shellOutput("command -v xdotool").empty();
}

// A player in authoring mode at a small size, silent on SDL's dummy output, its window found.
struct AuthoringRun {
    TanveloProcess process;
    std::string window;

    // Without its own data the run reads the generated data through a link, and no content/:
    // nothing it does can write there.
    bool start(const std::string& name, std::vector<std::string> extraArgs, std::vector<std::string> env = {},
               bool ownData = false)
    {
        std::vector<std::string> args = {"--edit", "--size", "320x180", "--windowed"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        env.push_back("SDL_AUDIODRIVER=dummy");
        if (!ownData)
            env.push_back("TANVELO_CONTENT_DIR=");
        process = startTanvelo(name, args, env, !ownData);
        window = findWindow(process, "TANVELO Engine V.0.1", 60000);
        return !window.empty() && waitUntil(process, 60000, [&] {
            return process.log().find("Edit: authoring mode.") != std::string::npos;
        });
    }

    // Sends the key and waits for the one log line it writes. The player reads keys between
    // frames, and a frame can take seconds on a loaded machine.
    bool press(KeySym key, TransportLine* line, bool shift = false)
    {
        size_t before = transportLines(process.log()).size();
        if (!sendKey(window, key, shift ? ShiftMask : 0))
            return false;
        std::vector<TransportLine> lines;
        waitUntil(process, 60000, [&] {
            lines = transportLines(process.log());
            return lines.size() > before;
        });
        if (lines.size() != before + 1)
            return false;
        *line = lines.back();
        return true;
    }

    // A player left running by a failed check is ended; waitpid answers 0 only for our own
    // child that still runs.
    ~AuthoringRun()
    {
        if (process.pid > 0 && waitpid(process.pid, nullptr, WNOHANG) == 0) {
            kill(process.pid, SIGKILL);
            waitpid(process.pid, nullptr, 0);
        }
    }
};

// Where the picture stands, the music stands (the log rounds both to milliseconds).
constexpr double IN_STEP = 0.002;

} // namespace

// In the bridge (rows 256 to 288), whose picture strip draws fast even on a loaded machine.
TEST(AuthoringRun, TransportKeysLandOnRowsWithTheMusicInStep)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    AuthoringRun run;
    ASSERT_TRUE(run.start("transport", {"--start", "109"})) << run.process.log();

    TransportLine line;
    ASSERT_TRUE(run.press(XK_space, &line)) << run.process.log();
    EXPECT_EQ(line.action, "pause");
    EXPECT_GE(line.time, 109.0);
    EXPECT_NEAR(line.music, line.time, IN_STEP);
    TransportLine paused = line;
    // Time passes; the paused music must not move meanwhile (a loop mark moves nothing).
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(run.press(XK_b, &line));
    EXPECT_EQ(line.time, paused.time);
    EXPECT_NEAR(line.music, paused.music, IN_STEP) << "the music went on while paused";
    ASSERT_TRUE(run.press(XK_b, &line));
    ASSERT_TRUE(run.press(XK_b, &line));
    EXPECT_EQ(line.action, "loop off");

    // Each step from where the last one landed.
    struct Step {
        KeySym key;
        bool shift;
        const char* action;
        int expectedRow;
    };
    int r = (int)std::floor(paused.row);
    int beat = ((r + 1) / 4 + 1) * 4; // the beat after r + 1
    const Step steps[] = {
        {XK_Right, false, "seek forward", r + 1},
        {XK_Right, false, "seek forward", r + 2},
        {XK_Left, false, "seek back", r + 1},
        {XK_Right, true, "seek forward", beat},
        {XK_Right, true, "seek forward", beat + 4},
        {XK_Left, true, "seek back", beat},
        {XK_Next, false, "seek forward", beat / 32 * 32 + 32},
        {XK_Prior, false, "seek back", beat / 32 * 32},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(XKeysymToString(step.key)) + (step.shift ? " with Shift" : ""));
        ASSERT_TRUE(run.press(step.key, &line, step.shift)) << run.process.log();
        EXPECT_EQ(line.action, step.action);
        EXPECT_DOUBLE_EQ(line.row, step.expectedRow);
        EXPECT_NEAR(line.music, line.time, IN_STEP);
        EXPECT_NEAR(line.time, step.expectedRow / (4.0 * 35.75 / 60.0), 0.001);
    }

    // A loop of one beat (1.7 s), played for longer than that, is still inside it.
    int loopStart = beat / 32 * 32 + 4;
    ASSERT_TRUE(run.press(XK_Right, &line, true));
    ASSERT_EQ(line.row, loopStart);
    ASSERT_TRUE(run.press(XK_b, &line));
    EXPECT_EQ(line.action, "loop start row " + std::to_string(loopStart));
    ASSERT_TRUE(run.press(XK_Right, &line, true));
    ASSERT_TRUE(run.press(XK_b, &line));
    EXPECT_EQ(line.action, "loop rows " + std::to_string(loopStart) + " to " + std::to_string(loopStart + 4));
    ASSERT_TRUE(run.press(XK_space, &line));
    EXPECT_EQ(line.action, "play");
    // Playback time has to pass; what is checked below holds for any amount of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(run.press(XK_space, &line));
    EXPECT_EQ(line.action, "pause");
    EXPECT_GE(line.row, loopStart);
    EXPECT_LT(line.row, loopStart + 4);
    EXPECT_NEAR(line.music, line.time, IN_STEP);
    ASSERT_TRUE(run.press(XK_b, &line));
    EXPECT_EQ(line.action, "loop off");

    // Resumed and paused again: the music went on and stopped with the picture.
    ASSERT_TRUE(run.press(XK_space, &line));
    double resumedAt = line.time;
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(run.press(XK_space, &line));
    EXPECT_GT(line.time, resumedAt);
    EXPECT_NEAR(line.music, line.time, IN_STEP);

    // Seeks stop at the last row; played from there, the end holds, paused, instead of quitting.
    do
        ASSERT_TRUE(run.press(XK_Next, &line));
    while (line.row < 360.0 && line.row > 0.0);
    EXPECT_EQ(line.row, 360.0) << "the last key row of the tracks";
    sendKey(run.window, XK_space);
    ASSERT_TRUE(waitUntil(run.process, 60000, [&] {
        return run.process.log().find("Edit: end of the demo, paused at ") != std::string::npos;
    })) << run.process.log();
    int code = 0;
    EXPECT_FALSE(tanveloExited(run.process, &code)) << "the end does not end authoring mode";

    // Home, and nothing before the start.
    ASSERT_TRUE(run.press(XK_Home, &line));
    EXPECT_EQ(line.action, "seek to the start");
    EXPECT_EQ(line.time, 0.0);
    EXPECT_EQ(line.music, 0.0);
    ASSERT_TRUE(run.press(XK_Left, &line));
    EXPECT_EQ(line.action, "seek back");
    EXPECT_EQ(line.row, 0.0);

    EXPECT_EQ(escapeAndWait(run.process, run.window, 120000), 0);
    EXPECT_EQ(run.process.log().find("GL ERROR"), std::string::npos) << run.process.log();
}

namespace {

namespace fs = std::filesystem;

// A folder the player may write: the generated data linked file by file, with the sync
// tracks copied, and a copy of the production's sources.
void makeOwnData(const std::string& runDir, const std::string& contentDir)
{
    fs::create_directories(runDir + "/data");
    for (const fs::directory_entry& e : fs::directory_iterator(TEST_DATA_DIR)) {
        std::string name = e.path().filename();
        fs::path target = runDir + "/data/" + name;
        if (name.rfind("sync_", 0) == 0)
            fs::copy_file(e.path(), target);
        else
            fs::create_symlink(e.path(), target);
    }
    fs::create_directories(contentDir);
    for (const fs::directory_entry& e : fs::directory_iterator(TANVELO_CONTENT_DIR))
        if (e.is_regular_file())
            fs::copy_file(e.path(), contentDir + "/" + std::string(e.path().filename()));
}

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// Mean difference per channel, 0 to 255; 255 when the sizes differ.
double difference(const Picture& a, const Picture& b)
{
    if (a.rgb.empty() || a.rgb.size() != b.rgb.size())
        return 255.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        sum += std::abs((int)a.rgb[i] - (int)b.rgb[i]);
    return sum / (double)a.rgb.size();
}

// The frame drawn after every key sent so far, as the player writes it on F12.
Picture screenshot(AuthoringRun& run)
{
    Picture p;
    TransportLine line;
    if (!run.press(XK_F12, &line) || line.action.rfind("screenshot ", 0) != 0)
        return p;
    if (!readPngImage(run.process.file(line.action.substr(11)).c_str(), &p.width, &p.height, &p.rgb))
        p.rgb.clear();
    return p;
}

// The value a track file holds at a row, or NaN.
float trackValueAt(const std::string& path, int row)
{
    std::string bytes;
    readWholeFile(path.c_str(), &bytes);
    for (size_t at = 4; at + 9 <= bytes.size(); at += 9) {
        int32_t keyRow;
        float value;
        std::memcpy(&keyRow, bytes.data() + at, 4);
        std::memcpy(&value, bytes.data() + at + 4, 4);
        if (keyRow == row)
            return value;
    }
    return NAN;
}

} // namespace

// The tweak camera flown away from the shot of the TVs' build-up, recorded with Enter, is in the
// source and the track files and is what the tracks show once tweak mode is left.
TEST(AuthoringRun, RecordedCameraIsInTheSourceAndPlaysBack)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    std::string runDir = scratchPath("record"), contentDir = scratchPath("record-content");
    makeOwnData(runDir, contentDir);
    std::string originalSource;
    readWholeFile((contentDir + "/choreography.txt").c_str(), &originalSource);
    AuthoringRun run;
    ASSERT_TRUE(run.start("record", {"--start", "75"}, {"TANVELO_CONTENT_DIR=" + contentDir}, true))
        << run.process.log();

    TransportLine line;
    ASSERT_TRUE(run.press(XK_space, &line));
    ASSERT_TRUE(run.press(XK_Right, &line));
    int row = (int)line.row;
    sendKey(run.window, XK_h); // the on-screen state off: it reads differently in tweak mode
    Picture shot = screenshot(run);

    auto logged = [&](const char* text) {
        return waitUntil(run.process, 60000, [&] { return run.process.log().find(text) != std::string::npos; });
    };
    sendKey(run.window, XK_Tab);
    ASSERT_TRUE(logged("Entering tweak cam mode."));
    for (int i = 0; i < 3; ++i)
        sendKey(run.window, XK_w, ControlMask); // ten units forward each
    sendKey(run.window, XK_j);                  // a tenth of a radian to the left
    sendKey(run.window, XK_Return);
    ASSERT_TRUE(logged("Edit: camera recorded at row ")) << run.process.log();
    Picture flown = screenshot(run);
    EXPECT_GT(difference(flown, shot), 5.0) << "the tweak camera did not move away from the shot";

    sendKey(run.window, XK_Tab);
    ASSERT_TRUE(logged("Exiting tweak cam mode."));
    Picture playedBack = screenshot(run);
    // In tweak mode the cube-map cameras keep what they last received, so the flown picture's
    // reflections and world light differ from the tracks' own; the view itself must be the
    // flown one, far nearer to it than to the shot it left.
    EXPECT_LT(difference(playedBack, flown), difference(playedBack, shot) / 3.0)
        << "the tracks do not show the recorded camera";
    if (HasFailure()) {
        writePngImage(scratchPath("shot.png").c_str(), shot.width, shot.height, shot.rgb.data(), 0);
        writePngImage(scratchPath("flown.png").c_str(), flown.width, flown.height, flown.rgb.data(), 0);
        writePngImage(scratchPath("played_back.png").c_str(), playedBack.width, playedBack.height,
                      playedBack.rgb.data(), 0);
    }

    // "Edit: camera recorded at row R: cam.x X, cam.y Y, ... into PATH"
    std::string log = run.process.log();
    size_t at = log.find("Edit: camera recorded at row ");
    std::string recorded = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(recorded.find("row " + std::to_string(row) + ": "), std::string::npos) << recorded;
    EXPECT_NE(recorded.find(" into " + fs::canonical(contentDir).string() + "/choreography.txt"), std::string::npos)
        << recorded;
    std::string source;
    readWholeFile((contentDir + "/choreography.txt").c_str(), &source);
    std::string backup;
    readWholeFile((contentDir + "/choreography.txt.bak").c_str(), &backup);
    EXPECT_EQ(backup, originalSource);
    size_t block = source.find("# Camera keys recorded in the player");
    ASSERT_NE(block, std::string::npos) << source.substr(source.size() - 300);
    for (const char* track : {"cam.x", "cam.y", "cam.z", "cam.h", "cam.p", "cam.b", "cam.fov"}) {
        SCOPED_TRACE(track);
        size_t named = recorded.find(std::string(track) + " ");
        ASSERT_NE(named, std::string::npos);
        std::string value = recorded.substr(named + std::strlen(track) + 1);
        value = value.substr(0, value.find_first_of(", "));
        size_t section = source.find(std::string("track ") + track + "\n", block);
        ASSERT_NE(section, std::string::npos);
        char keyLine[64];
        std::snprintf(keyLine, sizeof keyLine, "%5d  %s  ", row, value.c_str());
        EXPECT_EQ(source.find(keyLine, section), source.find('\n', section) + 1) << source.substr(block);
        std::string trackFile = runDir + "/data/sync_" + track + ".track";
        EXPECT_EQ(trackValueAt(trackFile, row), std::stof(value));
        EXPECT_TRUE(fs::exists(trackFile + ".bak"));
    }

    // The live reload rebuilds the tracks from the edited source: the same camera.
    ASSERT_TRUE(logged("choreography.txt> on screen")) << run.process.log();
    EXPECT_EQ(run.process.log().find("kept the last good state"), std::string::npos) << run.process.log();
    Picture rebuilt = screenshot(run);
    EXPECT_LT(difference(rebuilt, playedBack), 1.0);

    EXPECT_EQ(escapeAndWait(run.process, run.window, 120000), 0);
    EXPECT_EQ(run.process.log().find("GL ERROR"), std::string::npos) << run.process.log();
}
