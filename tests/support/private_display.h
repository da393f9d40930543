// An X server of a test's own (Xvfb). On the display the tests share, a window that takes the
// input focus also takes the keys that other tests type, so tests that type through the focus,
// or whose windows would steal it from them, run on a display of their own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

struct PrivateDisplay {
    pid_t pid = -1;
    std::string name; // ":N", empty when Xvfb did not start
};

// screen: Xvfb's "WxHxD". Xvfb's own output goes to logPath.
inline PrivateDisplay startPrivateDisplay(const char* screen = "640x480x24", const char* logPath = "xvfb.txt")
{
    PrivateDisplay display;
    int ready[2];
    if (pipe(ready) != 0)
        return display;
    display.pid = fork();
    if (display.pid == 0) {
        close(ready[0]);
        int log = open(logPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", (char*)nullptr);
        _exit(127);
    }
    close(ready[1]);
    // Xvfb writes its display number and a line feed once it accepts clients.
    std::string digits;
    char c;
    while (display.pid > 0 && digits.size() < 16) {
        ssize_t got = read(ready[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        digits += c;
    }
    close(ready[0]);
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
        display.name = ":" + digits;
    return display;
}

inline void stopPrivateDisplay(PrivateDisplay& display)
{
    if (display.pid <= 0)
        return;
    kill(display.pid, SIGTERM);
    waitpid(display.pid, nullptr, 0);
    display.pid = -1;
}
