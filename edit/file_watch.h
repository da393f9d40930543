// Change notices for the files of a few folders, for the authoring mode's live reload. A
// worker thread waits on the system's notices and stamps each with the time it came, so the
// frame loop can tell how long a file has been quiet without waiting itself. The watch reports
// names only; it does not decide when a file is complete. One platform file implements it
// (inotify on Linux).
#pragma once

#include <cstdint>

constexpr int FILE_WATCH_MAX_FOLDERS = 4;
constexpr int FILE_WATCH_NAME_SIZE = 256;

struct FileChange {
    int folder;                      // as returned by watchFolder
    char name[FILE_WATCH_NAME_SIZE]; // the bare file name
    uint64_t microseconds;           // when the notice came, on currentMicroseconds' clock
};

// Starts watching one folder (not its subfolders). Returns the folder's index, or -1 (logged
// with the path) when it cannot be watched.
int watchFolder(const char* path);

// The oldest change not yet taken: a file of a watched folder written, created, moved in or
// removed. Never waits; 1 with the change, 0 when there is none.
int nextFileChange(FileChange* change);

// Stops the worker and every watch.
void stopFileWatch();
