// The authoring mode's on-screen state (H): demo time, row, beat, scene and part, every
// track's value, frame time and rate, transport and loop, the camera's mode and the last
// reload's result. Drawn over the finished frame, so no capture ever holds it.
#pragma once

constexpr int HUD_MAX_LINES = 24;
constexpr int HUD_LINE_SIZE = 192;

// Colours of the lines, 0xRRGGBBAA.
constexpr unsigned HUD_TEXT_COLOUR = 0xE8E8E8FFu;
constexpr unsigned HUD_TITLE_COLOUR = 0xFFD060FFu;
constexpr unsigned HUD_GOOD_COLOUR = 0x80E080FFu;
constexpr unsigned HUD_ERROR_COLOUR = 0xFF4040FFu;
constexpr unsigned HUD_PANEL_COLOUR = 0x000000B0u;

struct HudLine {
    char text[HUD_LINE_SIZE];
    unsigned colour;
};

// 1 while the state is shown; H toggles it.
extern int hudVisible;

// The font at a size that suits the window. Without it (logged) the state stays off.
void startHud();

// One frame's wall-clock time in milliseconds, for the time and rate shown.
void noteHudFrameTime(float milliseconds);

// The lines as they stand now; returns how many. A reload message of several lines gives
// one line each (the first ones, cut to the line size).
int formatHudLines(HudLine* lines, int maxLines);

// Draws the lines over the window when shown; the font follows the window's height.
void drawHud();
