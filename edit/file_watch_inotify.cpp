#include "edit/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/clock.h" // Required for: currentMicroseconds
#include "base/log.h"   // Required for: logMessage

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
constexpr int CHANGE_QUEUE_SIZE = 256;

static int watchFd = -1;
static int stopPipe[2] = {-1, -1};
static int watchDescriptors[FILE_WATCH_MAX_FOLDERS];
static int watchCount = 0;
// The worker is detached: the process may end while it waits.
static std::atomic<int> watchThreadDone{0};

// Written by the worker, taken by the frame loop; a full queue drops the newest notices (a
// file saved that often is saved again soon).
static struct {
    std::mutex lock;
    FileChange changes[CHANGE_QUEUE_SIZE];
    int first;
    int count;
} queue;

// Saves in place modify and close the file; editors that write a new file and rename it
// over the old one move it in; some delete first. Each of these may end a save.
static const uint32_t WATCH_EVENTS =
    IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------
static void queueChange(int wd, const char* name, uint64_t now)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    int folder = -1;
    for (int i = 0; i < watchCount; ++i)
        if (watchDescriptors[i] == wd)
            folder = i;
    if (folder < 0 || queue.count == CHANGE_QUEUE_SIZE)
        return;
    FileChange& change = queue.changes[(queue.first + queue.count++) % CHANGE_QUEUE_SIZE];
    change.folder = folder;
    std::strcpy(change.name, name);
    change.microseconds = now;
}

static void watchLoop()
{
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        pollfd fds[2] = {{watchFd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if ((poll(fds, 2, -1) < 0 && errno != EINTR) || fds[1].revents) {
            watchThreadDone = 1;
            return;
        }
        ssize_t bytes = read(watchFd, buffer, sizeof buffer);
        if (bytes <= 0)
            continue;
        uint64_t now = currentMicroseconds();
        for (ssize_t offset = 0; offset < bytes;) {
            const inotify_event* event = (const inotify_event*)(buffer + offset);
            offset += (ssize_t)sizeof(inotify_event) + event->len;
            // Notices on the folder itself (no name), and names too long to act on, are skipped.
            if (event->len > 0 && std::strlen(event->name) < FILE_WATCH_NAME_SIZE)
                queueChange(event->wd, event->name, now);
        }
    }
}

int watchFolder(const char* path)
{
    if (watchCount >= FILE_WATCH_MAX_FOLDERS)
        return -1;
    if (watchFd < 0) {
        watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchFd < 0 || pipe2(stopPipe, O_CLOEXEC) != 0) {
            logMessage("live reload: no file watch (%s)\n", std::strerror(errno));
            if (watchFd >= 0)
                close(watchFd);
            watchFd = -1;
            return -1;
        }
        watchThreadDone = 0;
        std::thread(watchLoop).detach();
    }
    std::lock_guard<std::mutex> hold(queue.lock);
    int wd = inotify_add_watch(watchFd, path, WATCH_EVENTS | IN_ONLYDIR);
    if (wd < 0) {
        logMessage("live reload: can't watch <%s>: %s\n", path, std::strerror(errno));
        return -1;
    }
    watchDescriptors[watchCount] = wd;
    return watchCount++;
}

int nextFileChange(FileChange* change)
{
    std::lock_guard<std::mutex> hold(queue.lock);
    if (queue.count == 0)
        return 0;
    *change = queue.changes[queue.first];
    queue.first = (queue.first + 1) % CHANGE_QUEUE_SIZE;
    --queue.count;
    return 1;
}

void stopFileWatch()
{
    if (watchFd < 0)
        return;
    char stop = 1;
    if (write(stopPipe[1], &stop, 1) != 1)
        return; // the worker cannot be told: leave it its files
    for (int waited = 0; !watchThreadDone && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close(watchFd);
    close(stopPipe[0]);
    close(stopPipe[1]);
    watchFd = stopPipe[0] = stopPipe[1] = -1;
    watchCount = 0;
    queue.first = queue.count = 0;
}
