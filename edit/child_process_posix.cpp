/*
 * Runs one helper through posix_spawn and gathers its output from a pipe without waiting for it.
 * startChildProcess sets the pid and the read end; pollChildProcess empties the pipe, reaps the
 * process and clears both, which allows the next start. The state is held in statics without a
 * lock, so the calls belong on one thread. The output stays readable until the next successful
 * start.
 */
#include "edit/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h" // Required for: logMessage

extern char** environ;

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
static pid_t childPid = -1;
// The pipe's read end, or -1; it may close before the helper ends, if the helper closes its
// streams.
static int outputFd = -1;
static char output[CHILD_OUTPUT_SIZE];
static int outputUsed = 0;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------
// Everything the pipe holds now; what does not fit is read and dropped, so the helper never
// blocks on a full pipe.
static void drainOutput()
{
    if (outputFd < 0)
        return;
    for (;;) {
        char chunk[1024];
        ssize_t n = read(outputFd, chunk, sizeof chunk);
        // 0 means that all write ends are closed. EAGAIN is a pipe that is empty for now, so it
        // stays open for the next poll.
        if (n <= 0) {
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(outputFd);
                outputFd = -1;
            }
            return;
        }
        // With 2000 bytes held, 47 more fit; once full, take is 0 and reading goes on.
        int room = CHILD_OUTPUT_SIZE - 1 - outputUsed;
        int take = (int)n < room ? (int)n : room;
        std::memcpy(output + outputUsed, chunk, (size_t)take);
        outputUsed += take;
        output[outputUsed] = 0;
    }
}

int startChildProcess(const char* const* argv)
{
    if (childPid > 0)
        return 0;
    int pipeFds[2];
    // Close-on-exec keeps both ends out of the helper; the dup2 copies on 1 and 2 lack that flag
    // and stay open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        logMessage("can't run <%s>: %s\n", argv[0], std::strerror(errno));
        return 0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    // Returns the error number itself rather than setting errno, and does not search PATH.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this copy is open, the read end would never see the end of the stream.
    close(pipeFds[1]);
    if (failed) {
        close(pipeFds[0]);
        logMessage("can't run <%s>: %s\n", argv[0], std::strerror(failed));
        return 0;
    }
    // Otherwise drainOutput would block while the helper is silent.
    fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
    childPid = pid;
    outputFd = pipeFds[0];
    outputUsed = 0;
    output[0] = 0;
    return 1;
}

int pollChildProcess(int* exitCode)
{
    if (childPid <= 0)
        return 0;
    drainOutput();
    int status = 0;
    pid_t done = waitpid(childPid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR))
        return 0;
    // Whatever it wrote last is in the pipe still.
    drainOutput();
    if (outputFd >= 0)
        close(outputFd);
    outputFd = -1;
    childPid = -1;
    // waitpid failed, so there is no status to decode.
    if (done < 0)
        *exitCode = 127;
    else
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return 1;
}

int childProcessRunning()
{
    return childPid > 0;
}

const char* childProcessOutput()
{
    return output;
}
