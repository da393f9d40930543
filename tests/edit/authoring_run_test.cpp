// The real player in authoring mode on the test display, driven with X key events (xdotool):
// every transport key lands on the row it should, with the music's own position in step.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
        if (at == std::string::npos || std::sscanf(text.c_str() + at, " at %lf s, row %lf, music %lf s", &line.time,
                                                   &line.row, &line.music) < 2)
            continue;
        line.action = text.substr(6, at - 6);
        lines.push_back(line);
    }
    return lines;
}

// Sends a key press and release straight to the window, with Shift in the state when asked.
// xdotool would type into the focused window instead whenever that is ours, and GLFW drops a
// sent key once the same key came typed: events that come by one road only arrive.
bool sendKey(const std::string& window, KeySym key, bool shift = false)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XKeyEvent event = {};
    event.display = display;
    event.window = (Window)std::stoul(window);
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, key);
    event.state = shift ? ShiftMask : 0;
    event.type = KeyPress;
    XSendEvent(display, event.window, True, KeyPressMask, (XEvent*)&event);
    event.type = KeyRelease;
    XSendEvent(display, event.window, True, KeyReleaseMask, (XEvent*)&event);
    XCloseDisplay(display);
    return event.keycode != 0;
}

bool haveDisplayTools()
{
    return std::getenv("DISPLAY") && !shellOutput("command -v xdotool").empty();
}

// A player in authoring mode at a small size, silent on SDL's dummy output, its window found.
struct AuthoringRun {
    TanveloProcess process;
    std::string window;

    bool start(const std::string& name, std::vector<std::string> extraArgs = {}, std::vector<std::string> env = {})
    {
        std::vector<std::string> args = {"--edit", "--size", "320x180", "--windowed"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        env.push_back("SDL_AUDIODRIVER=dummy");
        process = startTanvelo(name, args, env);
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
        if (!sendKey(window, key, shift))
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
