// The setup dialog: resolution list and fullscreen check box, Run and Cancel. The list rules
// live in plain functions over a list of modes so they can be checked without a display;
// showSetupDialog (setup_dialog_gtk.cpp) is the platform part.
#pragma once

struct GLFWvidmode;

// What the dialog reads and fills; prepared by the window set-up just before it.
struct WindowSettings {
    int width, height; // preset to the desktop size
    int colourDepth;   // 32: only modes of this depth are offered
    int windowed;      // preset to 1
};

struct DisplayMode {
    int width, height;
};

constexpr int MAX_DISPLAY_MODES = 4096;

// The distinct sizes offered, in list order: a list index is a table index.
extern DisplayMode displayModes[MAX_DISPLAY_MODES];
extern int displayModeCount;

// Bits per pixel as the dialog counts them: 8 bits per colour channel is 32-bit colour.
int modeColourDepth(const GLFWvidmode& mode);

// Fills displayModes from the monitor's modes in their order: only modes of the settings'
// depth, skipping a size equal to the entry added last. Returns the list index to
// preselect (the last entry of the desktop size), or -1 when that size is not listed.
int buildModeList(const GLFWvidmode* modes, int count, const WindowSettings& settings);

// What Run does: the size of the selected entry (kept as it is when nothing valid is
// selected) and the window mode from the check box.
void applyDialogChoice(WindowSettings* settings, int selected, int fullscreenChecked);

// Shows the dialog modally over the primary monitor's modes. 1: Run (settings filled in),
// 0: Cancel, Escape or the close box, -1: the dialog could not be shown (settings as they were).
int showSetupDialog(WindowSettings* settings);
