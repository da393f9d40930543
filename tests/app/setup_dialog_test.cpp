/*
 * Checks how a list of GLFW video modes becomes the dialog's table of sizes, and how the dialog's
 * choice becomes window settings. buildModeList fills the globals displayModes and
 * displayModeCount and returns the entry to preselect, or -1. applyDialogChoice looks its index up
 * in that same table, so a build has to come first.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <vector>

#include "app/setup_dialog.h"

namespace {

// bits is the depth of red and blue; 5 gives green 6, the usual 16-bit layout, which the list must
// leave out.
GLFWvidmode mode(int width, int height, int bits = 8, int refresh = 60)
{
    return GLFWvidmode{width, height, bits, bits == 5 ? 6 : bits, bits, refresh};
}

// Copies just the filled part of the global table, so that whole lists can be compared as vectors.
std::vector<DisplayMode> listed()
{
    return std::vector<DisplayMode>(displayModes, displayModes + displayModeCount);
}

} // namespace

// Stands outside the unnamed namespace on purpose: vector's == finds it through argument-dependent
// lookup, which searches the namespace of DisplayMode and would not look into the unnamed one.
static bool operator==(const DisplayMode& a, const DisplayMode& b)
{
    return a.width == b.width && a.height == b.height;
}

TEST(SetupDialog, ModeListRules)
{
    struct Case {
        const char* what;
        std::vector<GLFWvidmode> modes;
        int desktopWidth, desktopHeight;
        std::vector<DisplayMode> expected;
        // Index into the built list, not into modes. Where the desktop size is listed twice the
        // last one counts: 1920 x 1080 is at 1 and 3, and 3 is expected.
        int preselected;
    } cases[] = {
        {"refresh variants give one entry, a size seen again after another gives a second",
         {mode(640, 480), mode(640, 480, 8, 75), mode(1920, 1080, 8, 50), mode(1920, 1080), mode(1280, 720),
          mode(1920, 1080)},
         1920,
         1080,
         {{640, 480}, {1920, 1080}, {1280, 720}, {1920, 1080}},
         3},
        {"only 32-bit colour; a skipped mode does not count as the previous entry",
         {mode(640, 480), mode(800, 600, 5), mode(640, 480), mode(1024, 768, 10), mode(1024, 768)},
         1024,
         768,
         {{640, 480}, {1024, 768}},
         1},
        {"desktop size not listed", {mode(640, 480), mode(800, 600)}, 1366, 768, {{640, 480}, {800, 600}}, -1},
        {"no modes", {}, 1920, 1080, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowSettings settings = {c.desktopWidth, c.desktopHeight, 32, 1};
        EXPECT_EQ(buildModeList(c.modes.data(), (int)c.modes.size(), settings), c.preselected);
        EXPECT_EQ(listed(), c.expected);
    }
}

TEST(SetupDialog, ModeTableHoldsAtMost4096Entries)
{
    std::vector<GLFWvidmode> modes;
    // Each width differs from the one before, so no entry is merged and the table really fills up.
    // The desktop mode added last falls beyond the limit and cannot be preselected, hence -1.
    for (int i = 0; i < MAX_DISPLAY_MODES + 100; ++i)
        modes.push_back(mode(100 + i, 100));
    modes.push_back(mode(1920, 1080));
    WindowSettings settings = {1920, 1080, 32, 1};
    EXPECT_EQ(buildModeList(modes.data(), (int)modes.size(), settings), -1);
    EXPECT_EQ(displayModeCount, MAX_DISPLAY_MODES);
    EXPECT_EQ(displayModes[MAX_DISPLAY_MODES - 1].width, 100 + MAX_DISPLAY_MODES - 1);
}

TEST(SetupDialog, RunTakesTheSelectionOrKeepsTheDesktopSize)
{
    std::vector<GLFWvidmode> modes = {mode(640, 480), mode(1280, 720), mode(800, 600)};
    WindowSettings desktop = {1366, 768, 32, 1};
    buildModeList(modes.data(), (int)modes.size(), desktop);
    // The table holds three sizes, so 3 is the first index past its end; like -1 and 99999 it
    // keeps the desktop size. The fullscreen box still applies then.
    struct Case {
        int selected, fullscreenChecked;
        int width, height, windowed;
    } cases[] = {
        {1, 0, 1280, 720, 1}, {2, 1, 800, 600, 0},      {-1, 0, 1366, 768, 1},
        {3, 1, 1366, 768, 0}, {99999, 0, 1366, 768, 1},
    };
    for (const Case& c : cases) {
        // applyDialogChoice writes in place, so each case starts from a fresh copy.
        WindowSettings settings = desktop;
        applyDialogChoice(&settings, c.selected, c.fullscreenChecked);
        EXPECT_EQ(settings.width, c.width) << c.selected;
        EXPECT_EQ(settings.height, c.height) << c.selected;
        EXPECT_EQ(settings.windowed, c.windowed) << c.selected;
        EXPECT_EQ(settings.colourDepth, 32);
    }
}
