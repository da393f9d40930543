// Screenshots in authoring mode (F12): the finished frame as it goes on screen, on-screen state
// included, read back from the window and written as edit_shot_NNNN.png in the working folder.
// The application hands over the image writer, which lives above this layer.
#pragma once

typedef int (*ScreenshotWriter)(const char* path, int width, int height, const unsigned char* rgb, int bottomUp);

void setScreenshotWriter(ScreenshotWriter writer);

// F12: the frame being drawn is written once it is finished.
void requestScreenshot();

// After the frame is drawn: writes it when asked to, and logs its name with the demo time.
void takeRequestedScreenshot(float time, int width, int height);
