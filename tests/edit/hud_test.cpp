// The on-screen state's lines: transport and loop, the row and beat of the demo time, and the
// last reload's result, a failure in red line by line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "assets/descriptor.h"
#include "base/demo_clock.h"
#include "edit/hud.h"
#include "edit/live_reload.h"
#include "edit/transport.h"
#include "timeline/sync_tracks.h"

namespace {

// Puts the global state that the on-screen lines are made from into known values before each test,
// so the expected texts can be written out as constants.
struct HudState : testing::Test {
    // Read when the fixture is constructed, which is before SetUp overwrites the global.
    float savedRowRate = rowRate;
    void SetUp() override
    {
        currentDescriptor = &demoDescriptor;
        rowRate = 4.0f * 35.75f / 60.0f / 1000.0f;
        syncRowsPerBeat = 4;
        // Row 32 at 4 rows per beat is beat 32 / 4 = 8, the pair looked for in every case below.
        demoTime = timeAtRow(32);
        transport = {};
        liveReloadStatus = {1, "", 0};
    }
    void TearDown() override
    {
        liveReloadStatus = {1, "", 0};
        transport = {};
        rowRate = savedRowRate;
    }
};

} // namespace

TEST_F(HudState, LinesFollowTransportLoopAndReload)
{
    struct Case {
        int paused, loopState;
        int reloadOk;
        const char* message;
        unsigned serial;
        const char* title;
        // The last lines expected, in order. A message with a line feed gives one entry per line:
        // the first carries the "reload failed: " prefix, the next a two-space indent.
        std::vector<std::pair<std::string, unsigned>> reloadLines;
    } cases[] = {
        {0, LOOP_OFF, 1, "", 0, "PLAYING   no loop", {{"reload: nothing saved yet", HUD_TEXT_COLOUR}}},
        {1,
         LOOP_START_SET,
         1,
         "reloaded <./data/PBR.frag>",
         1,
         "PAUSED   loop from row 32 (B: end)",
         {{"reload: reloaded <./data/PBR.frag>", HUD_GOOD_COLOUR}}},
        {1,
         LOOP_ON,
         0,
         "content/sRGB.frag:22: error: 'garbage' undeclared\ncontent/sRGB.frag:23: error: syntax",
         2,
         "PAUSED   loop rows 32-36",
         {{"reload failed: content/sRGB.frag:22: error: 'garbage' undeclared", HUD_ERROR_COLOUR},
          {"  content/sRGB.frag:23: error: syntax", HUD_ERROR_COLOUR}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        transport.paused = c.paused;
        transport.loopState = c.loopState;
        // Set in every case, so the titles also show that the rows stay out of sight with the loop
        // off, and the end row until it is on.
        transport.loopStartRow = 32;
        transport.loopEndRow = 36;
        liveReloadStatus.ok = c.reloadOk;
        std::snprintf(liveReloadStatus.message, sizeof liveReloadStatus.message, "%s", c.message);
        liveReloadStatus.serial = c.serial;

        HudLine lines[HUD_MAX_LINES];
        int n = formatHudLines(lines, HUD_MAX_LINES);
        // Must stop the test on failure: the index below counts back from n and could go negative.
        ASSERT_GT(n, (int)c.reloadLines.size() + 2);
        EXPECT_STREQ(lines[0].text, c.title);
        EXPECT_NE(std::string(lines[1].text).find("row    32.00  beat    8.00"), std::string::npos) << lines[1].text;
        for (size_t i = 0; i < c.reloadLines.size(); ++i) {
            const HudLine& line = lines[n - (int)c.reloadLines.size() + (int)i];
            EXPECT_EQ(line.text, c.reloadLines[i].first);
            EXPECT_EQ(line.colour, c.reloadLines[i].second);
        }
    }
    // The last case is still in force and gave at least 5 lines, so room for 3 really cuts the
    // list.
    HudLine few[3];
    EXPECT_EQ(formatHudLines(few, 3), 3) << "no more lines than there is room for";
}
