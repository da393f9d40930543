// Runs the real tanvelo binary for the end-to-end tests: in a folder of its own below the
// test's scratch folder, with or without the production's data linked in, extra environment
// variables, and its output streams kept in files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/gl_context.h"
#include "support/key_events.h"

struct TanveloProcess {
    pid_t pid = -1;
    std::string dir;
    std::string log() const { return readWholeFile(dir + "/demo.log"); }
    std::string out() const { return readWholeFile(dir + "/stdout.txt"); }
    std::string err() const { return readWholeFile(dir + "/stderr.txt"); }
    std::string file(const std::string& name) const { return dir + "/" + name; }
};

inline std::string scratchPath(const std::string& name)
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return name;
    return std::string(cwd) + "/" + name;
}

// env: NAME=VALUE entries set (or, with an empty value after '=', removed) in the child.
// Without data the folder has no data/ at all, as on a machine where it was never generated.
inline TanveloProcess startTanvelo(const std::string& name, std::vector<std::string> args,
                                   std::vector<std::string> env = {}, bool withData = true)
{
    TanveloProcess p;
    p.dir = scratchPath(name);
    mkdir(p.dir.c_str(), 0755);
    if (withData)
        symlink(TEST_DATA_DIR, (p.dir + "/data").c_str());
    std::string binary = TEST_BINARY_DIR "/tanvelo";
    args.insert(args.begin(), binary);
    p.pid = fork();
    if (p.pid == 0) {
        if (chdir(p.dir.c_str()) != 0)
            _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            if (eq + 1 == e.size())
                unsetenv(e.substr(0, eq).c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    return p;
}

// Exit code, or -1 after the timeout (the process is then killed).
inline int waitForTanvelo(TanveloProcess& p, int timeoutMs)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(p.pid, &status, WNOHANG) == p.pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(p.pid, SIGKILL);
    waitpid(p.pid, nullptr, 0);
    return -1;
}

// True once the process has ended, with its exit code (128 + signal when killed).
inline bool tanveloExited(TanveloProcess& p, int* code)
{
    int status = 0;
    if (waitpid(p.pid, &status, WNOHANG) != p.pid)
        return false;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// Polls until the condition holds or the process ends; true when the condition held.
inline bool waitUntil(TanveloProcess& p, int timeoutMs, const std::function<bool()>& condition)
{
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
        if (condition())
            return true;
        if (waitpid(p.pid, nullptr, WNOHANG) == p.pid) {
            p.pid = -1;
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline long long fileSize(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? (long long)info.st_size : -1;
}

// Output of a command run through the shell (test tools only: xdotool, ffprobe).
inline std::string shellOutput(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[4096];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

// The first visible window of the process with exactly this title, or "" after the timeout.
inline std::string findWindow(const TanveloProcess& p, const std::string& title, int timeoutMs = 10000)
{
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        std::string id = shellOutput("xdotool search --all --onlyvisible --pid " + std::to_string(p.pid) +
                                     " --name '^" + title + "$'");
        if (!id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "";
}

inline std::string windowSize(const std::string& window)
{
    std::string geometry = shellOutput("xdotool getwindowgeometry " + window);
    size_t at = geometry.find("Geometry: ");
    return at == std::string::npos ? geometry : geometry.substr(at + 10, geometry.find('\n', at) - at - 10);
}

// GLFW takes key events sent to its window; no focus needed.
inline void sendKeyToWindow(const std::string& window, const char* key)
{
    sendKeyEvent(window, key);
}

// Escape until the process ends: a loaded machine can map the window before the frame loop
// reads keys, and one press may then land before anyone looks. Exit code, or -1.
inline int escapeAndWait(TanveloProcess& p, const std::string& window, int timeoutMs = 20000)
{
    int code = -1;
    for (int waited = 0; waited <= timeoutMs; waited += 500) {
        sendKeyToWindow(window, "Escape");
        for (int step = 0; step < 500; step += 20) {
            if (tanveloExited(p, &code))
                return code;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return waitForTanvelo(p, 0);
}

// An X server of the run's own, its screen WxHxDEPTH. On the display the tests share, the
// player's window would take the focus, and with it the keys that other tests send to their own
// windows (an Escape there ends a capture here), and the windows of other tests would cover the
// pixels read back from it. The name stays empty when Xvfb does not start; its messages go to
// xvfb.txt in the working folder.
struct PrivateDisplay {
    pid_t pid = -1;
    std::string name;
};

inline PrivateDisplay startPrivateDisplay(const char* screen)
{
    PrivateDisplay display;
    int ready[2];
    if (pipe(ready) != 0)
        return display;
    display.pid = fork();
    if (display.pid == 0) {
        close(ready[0]);
        int log = open("xvfb.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        std::string fd = std::to_string(ready[1]);
        // -noreset: the player connecting just as an xdotool of the test leaves would find
        // the server resetting, and be dropped.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-noreset",
               (char*)nullptr);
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
