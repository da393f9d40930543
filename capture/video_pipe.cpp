#include "capture/video_pipe.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <cstring>

#include "base/log.h" // Required for: logMessage

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

VideoPipe videoPipe = {0, -1};

constexpr int MAX_VIDEO_ARGUMENTS = 64;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

std::string findOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        path = "/usr/local/bin:/usr/bin:/bin";
    for (const char* entry = path;; ++entry) {
        const char* end = std::strchr(entry, ':');
        size_t length = end ? (size_t)(end - entry) : std::strlen(entry);
        // An empty entry is the working folder.
        std::string candidate = length ? std::string(entry, length) + "/" + name : std::string("./") + name;
        struct stat info;
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (!end)
            return "";
        entry = end;
    }
}

void videoArguments(const char* ffmpeg, const char* videoFile, int width, int height, int fps, const char* wavFile,
                    std::string* arguments, int capacity, int* count)
{
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::string rate = std::to_string(fps);
    // "file:" keeps ffmpeg from reading a name as a protocol ("a:b.mp4") or an option ("-x.mp4").
    const std::string input[] = {
        ffmpeg,     "-hide_banner", "-loglevel",   "error", "-nostats",   "-y", "-f", "rawvideo",
        "-pix_fmt", "rgb24",        "-video_size", size,    "-framerate", rate, "-i", "pipe:0",
    };
    // A fixed quantiser, a keyframe every second and no B-frames: each second is encoded from
    // its own frames alone, so pieces rendered apart and joined decode to the same frames.
    const std::string picture[] = {
        "-vf",         "vflip", "-c:v",          "libx264", "-qp", "18", "-g",       rate,
        "-keyint_min", rate,    "-sc_threshold", "0",       "-bf", "0",  "-pix_fmt", "yuv420p",
    };
    // Music shorter than the picture is padded with silence; the picture sets the length.
    const std::string music[] = {
        "-i", std::string("file:") + (wavFile ? wavFile : ""), "-map", "0:v:0", "-map", "1:a:0",
    };
    const std::string musicCodec[] = {"-af", "apad", "-c:a", "aac", "-b:a", "192k", "-shortest"};
    const std::string output[] = {"-movflags", "+faststart", std::string("file:") + videoFile};
    *count = 0;
    auto add = [&](const std::string* list, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (*count < capacity)
                arguments[(*count)++] = list[i];
    };
    add(input, std::size(input));
    if (wavFile)
        add(music, std::size(music));
    add(picture, std::size(picture));
    if (wavFile)
        add(musicCodec, std::size(musicCodec));
    add(output, std::size(output));
}

// The descriptor a child reads its second input from.
constexpr int CHILD_EXTRA_FD = 3;

// fork and exec of arguments[0] with standard input from inputFd (-1: left as it is), and
// extraFd as descriptor 3 (-1: none). The child's pid, or 0 (logged).
static pid_t startProgram(const std::string* arguments, int count, int inputFd, int extraFd)
{
    char* argv[MAX_VIDEO_ARGUMENTS + 1];
    if (count > MAX_VIDEO_ARGUMENTS)
        count = MAX_VIDEO_ARGUMENTS;
    for (int i = 0; i < count; ++i)
        argv[i] = const_cast<char*>(arguments[i].c_str());
    argv[count] = nullptr;
    // A writer whose reader died gets EPIPE instead of being killed.
    signal(SIGPIPE, SIG_IGN);
    pid_t pid = fork();
    if (pid < 0) {
        logMessage("ERROR: could not start %s: %s\n", argv[0], std::strerror(errno));
        return 0;
    }
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        signal(SIGPIPE, SIG_DFL);
        if (inputFd >= 0 && dup2(inputFd, 0) < 0)
            _exit(127);
        if (extraFd >= 0) {
            // dup2 onto itself would keep close-on-exec set.
            if (extraFd == CHILD_EXTRA_FD ? fcntl(extraFd, F_SETFD, 0) < 0 : dup2(extraFd, CHILD_EXTRA_FD) < 0)
                _exit(127);
        }
        close_range(extraFd >= 0 ? CHILD_EXTRA_FD + 1 : CHILD_EXTRA_FD, ~0u, 0);
        execv(argv[0], argv);
        _exit(127);
    }
    return pid;
}

// Waits for ffmpeg; 1 when it exited with code 0, otherwise the exit is logged.
static int waitForFfmpeg(pid_t pid)
{
    int status = 0;
    pid_t result;
    do
        result = waitpid(pid, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result < 0) {
        logMessage("ERROR: lost track of ffmpeg: %s\n", std::strerror(errno));
        return 0;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 1;
    if (WIFEXITED(status))
        logMessage("ERROR: ffmpeg ended with exit code %d\n", WEXITSTATUS(status));
    else
        logMessage("ERROR: ffmpeg was ended by signal %d\n", WTERMSIG(status));
    return 0;
}

int runProgram(const std::string* arguments, int count)
{
    pid_t pid = startProgram(arguments, count, -1, -1);
    return pid ? waitForFfmpeg(pid) : 0;
}

int startVideoPipe(const char* ffmpeg, const char* videoFile, int width, int height, int fps, int wavFd)
{
    std::string arguments[MAX_VIDEO_ARGUMENTS];
    int count = 0;
    videoArguments(ffmpeg, videoFile, width, height, fps, wavFd >= 0 ? "/dev/fd/3" : nullptr, arguments,
                   MAX_VIDEO_ARGUMENTS, &count);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        logMessage("ERROR: could not start %s: %s\n", ffmpeg, std::strerror(errno));
        return 0;
    }
    pid_t pid = startProgram(arguments, count, ends[0], wavFd);
    close(ends[0]);
    if (!pid) {
        close(ends[1]);
        return 0;
    }
    videoPipe.pid = pid;
    videoPipe.fd = ends[1];
    return 1;
}

int writeVideoFrame(const unsigned char* rgb, size_t bytes)
{
    if (videoPipe.fd < 0)
        return 0;
    while (bytes > 0) {
        ssize_t written = write(videoPipe.fd, rgb, bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            logMessage("ERROR: ffmpeg stopped taking frames: %s\n", std::strerror(errno));
            return 0;
        }
        rgb += written;
        bytes -= (size_t)written;
    }
    return 1;
}

int finishVideoPipe()
{
    if (videoPipe.fd >= 0)
        close(videoPipe.fd);
    videoPipe.fd = -1;
    if (!videoPipe.pid)
        return 0;
    pid_t pid = videoPipe.pid;
    videoPipe.pid = 0;
    return waitForFfmpeg(pid);
}
