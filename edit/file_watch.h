// Change notices for the files of a few folders, for the authoring mode's live reload. The
// watch reports names only; it does not decide when a file is complete. One platform file
// implements it (inotify on Linux).
#pragma once

constexpr int FILE_WATCH_MAX_FOLDERS = 4;
constexpr int FILE_WATCH_NAME_SIZE = 256;

// Starts watching one folder (not its subfolders). Returns the folder's index, or -1 (logged
// with the path) when it cannot be watched.
int watchFolder(const char* path);

// The next file of a watched folder that was written, created, moved in or removed since
// the last call; never waits. 1 with the folder index and the bare file name, 0 when there
// is nothing new.
int nextFileChange(int* folder, char name[FILE_WATCH_NAME_SIZE]);

// Stops every watch.
void stopFileWatch();
