// The real tanvelo binary on the test display, driven with real X key events (xdotool).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/gl_context.h"
#include "support/tanvelo_process.h"

namespace {

// Starts with the two newlines that end the logo and its blank line, so a search for it finds
// where the logo stops. The tests cut them with substr(2) where only the banner is expected, as on
// stderr.
const std::string LOGO_AND_BANNER_TAIL =
    "\n\n                TANVELO Engine V.0.1\n"
    "----------------------------------------------------\n"
    "by Vok/RW^Vemix                         Warning:WIP!\n"
    "----------------------------------------------------\n"
    "\n";

// Starts the binary in a folder of its own below the test's scratch folder, with no data.
TanveloProcess startDemoProcess(const std::string& name, std::vector<std::string> args)
{
    return startTanvelo(name, std::move(args), {}, false);
}

// GTK reads the keyboard only through the input focus. Another test's window may take the
// focus in between, so the key is sent again until the process reacts.
bool typeIntoDialog(TanveloProcess& p, const std::string& window, const char* key, const char* untilTitle, int* code)
{
    // Five tries of about a second each, polled every 20 ms, besides the time xdotool itself
    // takes. True means that the process exited or the awaited title appeared, so a caller waiting
    // for a window must still look for it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Focus and key go in one xdotool call, leaving little time for the focus to move in
        // between. --sync waits for the focus change, and the timeout bounds that wait.
        shellOutput("timeout 5 xdotool windowfocus --sync " + window + " key " + key);
        for (int waited = 0; waited < 1000; waited += 20) {
            if (tanveloExited(p, code))
                return true;
            // With a null untilTitle only an exit ends the wait.
            if (untilTitle && !findWindow(p, untilTitle, 0).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

bool haveDisplayTools()
{
    // command -v prints nothing for a missing tool, so empty output means xdotool is not
    // installed.
    return std::getenv("DISPLAY") && !shellOutput("command -v xdotool").empty();
}

} // namespace

TEST(DemoRun, EscapeEndsTheDemoAfterTheContextReport)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    TanveloProcess demo = startDemoProcess("escape", {"--size", "640x360", "--windowed"});
    std::string window = findWindow(demo, "TANVELO Engine V.0.1");
    ASSERT_NE(window, "") << demo.err();
    EXPECT_EQ(windowSize(window), "640x360");
    EXPECT_EQ(escapeAndWait(demo, window), 0);

    std::string log = demo.log();
    size_t logoEnd = log.find(LOGO_AND_BANNER_TAIL);
    ASSERT_NE(logoEnd, std::string::npos) << log;
    int logoLines = 0;
    // The bound includes logoEnd, where the first newline of the tail stands: four newlines before
    // it plus that one give the five logo lines.
    for (size_t i = 0; i <= logoEnd; ++i)
        logoLines += log[i] == '\n';
    EXPECT_EQ(logoLines, 5);
    const char* report[] = {
        "Renderer: ",
        "OpenGL version supported ",
        " --------------------------------------------------\n",
        "GL Context Params:\n",
        "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS ",
        "GL_MAX_CUBE_MAP_TEXTURE_SIZE ",
        "GL_MAX_DRAW_BUFFERS ",
        "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS ",
        "GL_MAX_TEXTURE_IMAGE_UNITS ",
        "GL_MAX_TEXTURE_SIZE ",
        "GL_MAX_VARYING_FLOATS ",
        "GL_MAX_VERTEX_ATTRIBS ",
        "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS ",
        "GL_MAX_VERTEX_UNIFORM_COMPONENTS ",
        "GL_MAX_VIEWPORT_DIMS ",
        "GL_STEREO ",
        " --------------------------------------------------\n",
        "Compiling default 3D shader...\n",
    };
    size_t at = logoEnd + LOGO_AND_BANNER_TAIL.size();
    // This search runs from the start of the log, so it also fails if a renderer line comes before
    // the banner.
    EXPECT_EQ(log.find("Renderer: "), at) << "the report follows the banner";
    for (const char* line : report) {
        size_t found = log.find(line, at);
        // Has to stop the test: going on with npos would make at wrap to 0 and restart the search
        // at the logo.
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << " in\n" << log;
        // Moving past each match enforces the order of the list and makes the second dashed line a
        // different one from the first. Other text, such as the values, may stand between matches.
        at = found + 1;
    }
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
    std::string err = demo.err();
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(err.rfind(LOGO_AND_BANNER_TAIL.substr(2), 0), 0u) << "stderr starts with the banner, not the logo:\n"
                                                                << err;
}

TEST(DemoRun, UnwritableLogIsReportedOnStderrAndTheDemoRuns)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    // The same name as the process folder below, made before the start so that demo.log is already
    // a directory when the binary tries to open it. mkdir fails if the folder is left from an
    // earlier run.
    ASSERT_EQ(mkdir("unwritable", 0755), 0);
    ASSERT_EQ(mkdir("unwritable/demo.log", 0755), 0); // cannot be opened as a file, even by root
    TanveloProcess demo = startDemoProcess("unwritable", {"--size", "320x180", "--windowed"});
    std::string window = findWindow(demo, "TANVELO Engine V.0.1");
    ASSERT_NE(window, "") << demo.err();
    EXPECT_EQ(escapeAndWait(demo, window), 0);
    std::string err = demo.err();
    const std::string line = "ERROR: could not open GL_LOG_FILE demo.log file for appending\n";
    // Without this check an empty stderr would skip the loop and pass.
    ASSERT_FALSE(err.empty());
    // Steps by whole lines of 62 characters: two messages are compared at 0 and 62. A shorter
    // remainder at the end fails too, since compare then sees unequal lengths.
    for (size_t at = 0; at < err.size(); at += line.size())
        ASSERT_EQ(err.compare(at, line.size(), line), 0) << "only the replacement line is printed:\n" << err;
}

TEST(DemoRun, SetupDialogCancelAndRun)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    // The dialog reads keys only through the input focus: on the shared display the keys typed
    // here could reach other tests' windows. Both cases in one test: they move the focus, so
    // they must not overlap.
    PrivateDisplay display = startPrivateDisplay("1920x1080x24");
    ASSERT_NE(display.name, "") << "Xvfb did not start";
    // Copied into a string because the pointer from getenv may become invalid once setenv changes
    // the variable.
    std::string sharedDisplay = std::getenv("DISPLAY");
    setenv("DISPLAY", display.name.c_str(), 1);
    // A failed ASSERT returns from the test at once, so a destructor puts DISPLAY back on every
    // path; later tests would otherwise be sent to a stopped display. The processes live in inner
    // blocks and are destroyed before it runs.
    struct Restore {
        PrivateDisplay& display;
        std::string shared;
        ~Restore()
        {
            setenv("DISPLAY", shared.c_str(), 1);
            stopPrivateDisplay(display);
        }
    } restore{display, sharedDisplay};
    {
        TanveloProcess demo = startDemoProcess("cancel", {});
        std::string dialog = findWindow(demo, "TANVELO Demo System");
        ASSERT_NE(dialog, "") << demo.err();
        int code = -1;
        ASSERT_TRUE(typeIntoDialog(demo, dialog, "Escape", nullptr, &code)) << "Escape did not cancel";
        EXPECT_EQ(code, 0);
        std::string log = demo.log();
        // The first banner must also be the end of the log, so a context report after it fails the
        // test.
        EXPECT_EQ(log.find(LOGO_AND_BANNER_TAIL), log.size() - LOGO_AND_BANNER_TAIL.size())
            << "only header and banner:\n"
            << log;
        EXPECT_EQ(demo.err(), LOGO_AND_BANNER_TAIL.substr(2));
    }
    {
        TanveloProcess demo = startDemoProcess("run", {});
        std::string dialog = findWindow(demo, "TANVELO Demo System");
        ASSERT_NE(dialog, "") << demo.err();
        int code = -1;
        ASSERT_TRUE(typeIntoDialog(demo, dialog, "Return", "TANVELO Engine V.0.1", &code)) << "Return did not run";
        std::string window = findWindow(demo, "TANVELO Engine V.0.1");
        ASSERT_NE(window, "") << "exited with " << code << ": " << demo.err();
        // Run keeps the preselected desktop size, windowed.
        std::string desktop = shellOutput("xdotool getdisplaygeometry");
        // xdotool prints "1920 1080" and a newline here; cutting the newline and replacing the
        // space gives "1920x1080", the form windowSize returns.
        desktop = desktop.substr(0, desktop.find('\n'));
        std::replace(desktop.begin(), desktop.end(), ' ', 'x');
        EXPECT_EQ(windowSize(window), desktop);
        EXPECT_EQ(escapeAndWait(demo, window), 0);
        // Shows that the run got as far as building shaders, which the cancelled dialog must not
        // reach.
        EXPECT_NE(demo.log().find("Compiling default 3D shader...\n"), std::string::npos);
    }
}

TEST(DemoRun, CommandLineErrorsAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        bool usageOnStdout, usageOnStderr;
    } cases[] = {
        {{"--size", "640by360"}, 2, false, true},
        {{"--frobnicate"}, 2, false, true},
        {{"--help"}, 0, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own folder, options0 to options2, so no case reads the
        // output of another.
        TanveloProcess demo = startDemoProcess("options" + std::to_string(n++), c.args);
        EXPECT_EQ(waitForTanvelo(demo, 5000), c.code) << c.args[0];
        // On stdout the usage text must come first, while on stderr it may follow an error
        // message. Comparing with the flags also checks that the other stream has no usage text.
        EXPECT_EQ(demo.out().find("usage: tanvelo") == 0, c.usageOnStdout) << c.args[0];
        EXPECT_EQ(demo.err().find("usage: tanvelo") != std::string::npos, c.usageOnStderr) << c.args[0];
        EXPECT_EQ(demo.log(), "") << "no run, no log";
    }
}

TEST(DemoRun, FullscreenOpensOnThePrimaryMonitorAtTheDesktopSize)
{
    ASSERT_TRUE(haveDisplayTools()) << "needs a display and xdotool (./test.sh provides both)";
    TanveloProcess demo = startDemoProcess("fullscreen", {"--fullscreen"});
    // Fullscreen has its own window title, so finding it already tells this mode from the windowed
    // runs.
    std::string window = findWindow(demo, "Fullscreen, yay!");
    ASSERT_NE(window, "") << demo.err();
    std::string desktop = shellOutput("xdotool getdisplaygeometry");
    desktop = desktop.substr(0, desktop.find('\n'));
    std::replace(desktop.begin(), desktop.end(), ' ', 'x');
    EXPECT_EQ(windowSize(window), desktop);
    EXPECT_EQ(escapeAndWait(demo, window), 0);
}
