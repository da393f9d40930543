// --jobs: a capture or video rendered by several processes of the player at once, one piece
// of the span each, in windows of their own on the same display. This process only starts
// them, shows their progress, stops them all on Ctrl+C, a failure or an Escape in any window,
// and at the end joins the pieces and writes the music once.
#pragma once

struct CaptureSettings;

// The number of processes that this machine's cores serve well.
int defaultCaptureJobs(int cores);

// Renders the capture of options in jobs pieces (after prepareCapture). The exit code: 0, 1
// when a piece failed or the pieces could not be joined, 128 + the signal that stopped it.
int runCaptureJobs(const CaptureSettings* settings, int jobs);
