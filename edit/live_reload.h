// Authoring mode's live reload: watches the data folder (and content/, when the production's
// sources are there) and, once a saved file has gone quiet, reloads what names it: shader
// programs, asset rows, sync tracks, the music; a source under content/ first goes through
// the part of the content generator that depends on it. The last good state stays on failure.
#pragma once

constexpr int LIVE_RELOAD_MESSAGE_SIZE = 2048;

// The last reload's result. message names the file (and the line, where the compiler or
// loader gives one); serial grows by one per reload, good or bad.
struct LiveReloadStatus {
    int ok;
    char message[LIVE_RELOAD_MESSAGE_SIZE];
    unsigned serial;
};

extern LiveReloadStatus liveReloadStatus;

// Quiet time a file needs before it is read: the environment's TANVELO_RELOAD_QUIET_MS, else
// this many milliseconds. Editors save in several steps within it.
constexpr int LIVE_RELOAD_DEFAULT_QUIET_MS = 50;

// Watches the data folder and, when found, content/; 1 on success (the data folder watched).
int startLiveReload();

// Once per frame in authoring mode, after the frame begin: reloads what went quiet, and
// logs when a reload has reached the screen.
void pollLiveReload();

// Reads every sync track file again (after a recording); 1 when every track took its file.
int reloadTracks();

// The production's content/ folder when its sources are there, else null: the environment's
// TANVELO_CONTENT_DIR when set (empty: none), else the source tree's content/ the build came
// from, if it still holds the sources.
const char* contentSourceDir();
