#include "edit/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
static int watchFd = -1;
static int watchDescriptors[FILE_WATCH_MAX_FOLDERS];
static int watchCount = 0;

// Room for many events of long names; what does not fit waits for the next read.
static char eventBuffer[16384] __attribute__((aligned(__alignof__(struct inotify_event))));
static ssize_t eventBytes = 0;
static ssize_t eventOffset = 0;

// Saves in place modify and close the file; editors that write a new file and rename it
// over the old one move it in; some delete first. Each of these may end a save.
static const uint32_t WATCH_EVENTS =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------
int watchFolder(const char* path)
{
    if (watchCount >= FILE_WATCH_MAX_FOLDERS)
        return -1;
    if (watchFd < 0) {
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd < 0) {
            logMessage("live reload: no file watch (%s)\n", std::strerror(errno));
            return -1;
        }
    }
    int wd = inotify_add_watch(watchFd, path, WATCH_EVENTS | IN_ONLYDIR);
    if (wd < 0) {
        logMessage("live reload: can't watch <%s>: %s\n", path, std::strerror(errno));
        return -1;
    }
    watchDescriptors[watchCount] = wd;
    return watchCount++;
}

int nextFileChange(int* folder, char name[FILE_WATCH_NAME_SIZE])
{
    if (watchFd < 0)
        return 0;
    for (;;) {
        if (eventOffset >= eventBytes) {
            eventBytes = read(watchFd, eventBuffer, sizeof eventBuffer);
            eventOffset = 0;
            if (eventBytes <= 0) {
                eventBytes = 0;
                return 0;
            }
        }
        const inotify_event* event = (const inotify_event*)(eventBuffer + eventOffset);
        eventOffset += (ssize_t)sizeof(inotify_event) + event->len;
        // Events on the folder itself (no name) and names too long to act on are skipped.
        if (event->len == 0 || std::strlen(event->name) >= FILE_WATCH_NAME_SIZE)
            continue;
        for (int i = 0; i < watchCount; ++i) {
            if (watchDescriptors[i] != event->wd)
                continue;
            *folder = i;
            std::strcpy(name, event->name);
            return 1;
        }
    }
}

void stopFileWatch()
{
    if (watchFd >= 0)
        close(watchFd);
    watchFd = -1;
    watchCount = 0;
    eventBytes = eventOffset = 0;
}
