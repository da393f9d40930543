// Text for the authoring mode's on-screen state: DejaVu Sans Mono rasterised once by FreeType
// into a glyph atlas, then coloured lines and panels queued during a frame and drawn in one
// call on top of the window, with every piece of GL state it touches put back.
#pragma once

// The monospaced font of fonts-dejavu-core.
#define HUD_FONT_PATH "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"

// Quads one frame can queue; text past them is dropped.
constexpr int HUD_MAX_QUADS = 4096;

struct HudFont {
    int ready;
    int pixelSize;
    int advance;    // every glyph's advance in pixels (the font is monospaced)
    int lineHeight; // pixels from one baseline to the next
    int ascent;     // pixels from a line's top to its baseline
};

extern HudFont hudFont;

// Rasterises the font at pixelSize and makes the atlas, program and buffer. 1 when ready;
// 0 with a logged message (a missing font file, a FreeType or GL failure).
int startHudFont(const char* path, int pixelSize);

// Colours are 0xRRGGBBAA. Positions are window pixels from the top-left corner; text starts
// at the top of its line. Characters outside printable ASCII show as '?'.
void queueHudPanel(int x, int y, int width, int height, unsigned colour);
void queueHudText(int x, int y, const char* text, unsigned colour);

// Draws what was queued over the window of this size and empties the queue.
void drawHudQueue(int windowWidth, int windowHeight);
