/*
 * Works out the window sizes to offer and writes the user's choice back into the settings.
 * buildModeList must run before applyDialogChoice, which looks the index up in the table filled
 * there.
 */
#include "app/setup_dialog.h"

#include <GLFW/glfw3.h>

DisplayMode displayModes[MAX_DISPLAY_MODES];
int displayModeCount = 0;

int modeColourDepth(const GLFWvidmode& mode)
{
    int bits = mode.redBits + mode.greenBits + mode.blueBits;
    // 8 + 8 + 8 bits count as 32, while 5 + 6 + 5 stays 16.
    return bits == 24 ? 32 : bits;
}

int buildModeList(const GLFWvidmode* modes, int count, const WindowSettings& settings)
{
    displayModeCount = 0;
    for (int i = 0; i < count && displayModeCount < MAX_DISPLAY_MODES; ++i) {
        const GLFWvidmode& mode = modes[i];
        if (modeColourDepth(mode) != settings.colourDepth)
            continue;
        // Variants of one size (refresh rates) come one after another: only the previous
        // entry is compared.
        if (displayModeCount > 0 && displayModes[displayModeCount - 1].width == mode.width &&
            displayModes[displayModeCount - 1].height == mode.height)
            continue;
        displayModes[displayModeCount++] = {mode.width, mode.height};
    }
    // The loop has no early exit, so the last of several equal sizes wins.
    int selected = -1;
    for (int i = 0; i < displayModeCount; ++i)
        if (displayModes[i].width == settings.width && displayModes[i].height == settings.height)
            selected = i;
    return selected;
}

void applyDialogChoice(WindowSettings* settings, int selected, int fullscreenChecked)
{
    // An index of -1, meaning no selection, leaves the size alone.
    if (selected >= 0 && selected < displayModeCount) {
        settings->width = displayModes[selected].width;
        settings->height = displayModes[selected].height;
    }
    settings->windowed = fullscreenChecked ? 0 : 1;
}
