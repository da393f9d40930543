/*
 * Shows the player's state as lines of text on a panel over the picture. formatHudLines collects
 * the transport, clock, track values, camera mode and last reload into lines; drawHud cuts these
 * to the window's width and queues the panel and text for drawing. startHud makes the first font,
 * and drawHud makes another when the window's height calls for a different size. noteHudFrameTime
 * is fed separately and leaves a mean for the formatting to pick up.
 */
#include "edit/hud.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "assets/descriptor.h" // Required for: DemoDescriptor, currentDescriptor, MAX_SYNC_TRACKS
#include "base/demo_clock.h"   // Required for: demoTime
#include "base/window_size.h"  // Required for: windowHeight, windowWidth
#include "demo/track_slots.h"  // Required for: TRACK_SCENE, TRACK_PART
#include "edit/hud_font.h"
#include "edit/live_reload.h"
#include "edit/transport.h"
#include "render/camera.h"        // Required for: tweakMode
#include "timeline/sync_tracks.h" // Required for: syncRowsPerBeat, trackValues

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
int hudVisible = 1;

// The frame time shown is the mean over this long, so that it can be read.
constexpr float FRAME_TIME_WINDOW_MS = 500.0f;

// The sums belong to the window in progress, while shownMs holds the mean of the last finished
// one.
static struct {
    float summedMs;
    int summedFrames;
    float shownMs; // 0 until the first window has passed
} frameTimes;

// The margin lies between the window's edge and the panel, the padding between the panel and its
// text.
constexpr int HUD_MARGIN = 8;
constexpr int HUD_PADDING = 6;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------
// The font size tried last: a window resized to another size makes the font again, once.
static int hudFontSize = 0;

// About 40 lines to the window's height, readable at every size.
static int hudFontSizeFor(int height)
{
    // A height of 1080 gives 27; 400 gives 10, raised to 11, and 1440 gives 36, lowered to 28.
    int size = height / 40;
    return size < 11 ? 11 : size > 28 ? 28 : size;
}

void startHud()
{
    // windowHeight must be set by now. Noting the size here keeps drawHud from making the same
    // font again.
    hudFontSize = hudFontSizeFor(windowHeight);
    startHudFont(HUD_FONT_PATH, hudFontSize);
}

void noteHudFrameTime(float milliseconds)
{
    frameTimes.summedMs += milliseconds;
    frameTimes.summedFrames += 1;
    // Thirty frames of 17 ms reach 510 ms and show 17. One frame of 600 ms closes a window by
    // itself.
    if (frameTimes.summedMs >= FRAME_TIME_WINDOW_MS) {
        frameTimes.shownMs = frameTimes.summedMs / (float)frameTimes.summedFrames;
        frameTimes.summedMs = 0.0f;
        frameTimes.summedFrames = 0;
    }
}

// The attribute lets the compiler check the arguments against the format, which is parameter 5.
static int addLine(HudLine* lines, int count, int maxLines, unsigned colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

static int addLine(HudLine* lines, int count, int maxLines, unsigned colour, const char* format, ...)
{
    // A full list is left as it is and the count comes back unchanged, so callers can add lines
    // without checking for room.
    if (count >= maxLines)
        return count;
    va_list args;
    va_start(args, format);
    // Cuts text longer than HUD_LINE_SIZE - 1 characters and still terminates it.
    std::vsnprintf(lines[count].text, HUD_LINE_SIZE, format, args);
    va_end(args);
    lines[count].colour = colour;
    return count + 1;
}

int formatHudLines(HudLine* lines, int maxLines)
{
    int n = 0;
    char loop[48];
    if (transport.loopState == LOOP_ON)
        std::snprintf(loop, sizeof loop, "loop rows %d-%d", transport.loopStartRow, transport.loopEndRow);
    else if (transport.loopState == LOOP_START_SET)
        std::snprintf(loop, sizeof loop, "loop from row %d (B: end)", transport.loopStartRow);
    else
        std::snprintf(loop, sizeof loop, "no loop");
    n = addLine(lines, n, maxLines, HUD_TITLE_COLOUR, "%s   %s", transport.paused ? "PAUSED" : "PLAYING", loop);

    double row = rowAtTime(demoTime);
    // Keeps the division below valid when no positive row count is set. With 8 rows to a beat, row
    // 20 shows as beat 2.50.
    int beatRows = syncRowsPerBeat > 0 ? syncRowsPerBeat : 1;
    n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "time %9.3f s  row %8.2f  beat %7.2f", demoTime, row,
                row / beatRows);

    n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "scene %g   part %.3f", trackValues[TRACK_SCENE],
                trackValues[TRACK_PART]);

    char musicText[32];
    formatMusicTime(musicText, sizeof musicText);
    // Also guards the division: 20 ms shows as 50 fps, while a mean of 0 shows dashes.
    if (frameTimes.shownMs > 0.0f)
        n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "frame %6.1f ms  %6.1f fps  music %s", frameTimes.shownMs,
                    1000.0f / frameTimes.shownMs, musicText);
    else
        n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "frame    - ms       - fps  music %s", musicText);

    n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "camera %s",
                tweakMode == 1 ? "tweak (Tab: tracks, Enter: record)" : "from the tracks (Tab: tweak)");

    // Two tracks to a line.
    const DemoDescriptor* d = currentDescriptor;
    // The names end at the first null or at MAX_SYNC_TRACKS. With an odd number of tracks the last
    // line has an empty right half.
    for (int slot = 0; d && slot < MAX_SYNC_TRACKS && d->trackNames[slot]; slot += 2) {
        char left[48], right[48] = "";
        // Names are padded or cut to eight characters, which keeps the columns aligned.
        std::snprintf(left, sizeof left, "%-8.8s %11.3f", d->trackNames[slot], trackValues[slot]);
        if (slot + 1 < MAX_SYNC_TRACKS && d->trackNames[slot + 1])
            std::snprintf(right, sizeof right, "%-8.8s %11.3f", d->trackNames[slot + 1], trackValues[slot + 1]);
        n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "%s   %s", left, right);
    }

    // The last reload: a failure stays in red, line by line, until a reload goes well.
    const LiveReloadStatus& reload = liveReloadStatus;
    if (reload.serial == 0) {
        n = addLine(lines, n, maxLines, HUD_TEXT_COLOUR, "reload: nothing saved yet");
        return n;
    }
    unsigned colour = reload.ok ? HUD_GOOD_COLOUR : HUD_ERROR_COLOUR;
    const char* text = reload.message;
    const char* label = reload.ok ? "reload: " : "reload failed: ";
    // A failure message "a\nb" gives "reload failed: a" and then "b", indented. An empty message
    // adds no line, and lines beyond maxLines are left out.
    while (*text && n < maxLines) {
        const char* end = std::strchr(text, '\n');
        int length = end ? (int)(end - text) : (int)std::strlen(text);
        n = addLine(lines, n, maxLines, colour, "%s%.*s", label, length, text);
        label = "  ";
        // Steps over the newline only if there was one, so the last piece leaves text on the
        // terminator and ends the loop.
        text += length + (end ? 1 : 0);
    }
    return n;
}

void drawHud()
{
    if (!hudVisible)
        return;
    int size = hudFontSizeFor(windowHeight);
    if (size != hudFontSize) {
        // Set whether or not the font can be made, so a size that fails is not tried again in each
        // frame.
        hudFontSize = size;
        startHudFont(HUD_FONT_PATH, size);
    }
    if (!hudFont.ready)
        return;
    HudLine lines[HUD_MAX_LINES];
    int count = formatHudLines(lines, HUD_MAX_LINES);
    // One row per line, cut at the window's edge: the whole message is in demo.log.
    int room = (windowWidth - 2 * (HUD_MARGIN + HUD_PADDING)) / (hudFont.advance > 0 ? hudFont.advance : 1);
    int longest = 0;
    for (int i = 0; i < count; ++i) {
        int length = (int)std::strlen(lines[i].text);
        longest = length > longest ? length : longest;
    }
    // In a window 800 wide with an advance of 10, room is (800 - 28) / 10 = 77, so a line of 90
    // characters is cut to 77. A window narrower than the margins makes room negative, which
    // counts as 0.
    longest = longest < room ? longest : room > 0 ? room : 0;
    queueHudPanel(HUD_MARGIN, HUD_MARGIN, longest * hudFont.advance + 2 * HUD_PADDING,
                  count * hudFont.lineHeight + 2 * HUD_PADDING, HUD_PANEL_COLOUR);
    for (int i = 0; i < count; ++i) {
        char row[HUD_LINE_SIZE];
        // The precision is an upper limit: shorter lines pass whole, and longer ones end at the
        // panel's inner edge.
        std::snprintf(row, sizeof row, "%.*s", longest, lines[i].text);
        queueHudText(HUD_MARGIN + HUD_PADDING, HUD_MARGIN + HUD_PADDING + i * hudFont.lineHeight, row, lines[i].colour);
    }
    drawHudQueue(windowWidth, windowHeight);
}
