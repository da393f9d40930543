// Test entry point: every test process runs in a scratch folder of its own, because the
// engine writes demo.log (and the tests read it) in the working directory, and ctest runs
// many processes at once.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// An X server resets when its last client leaves, and drops every connection that arrives
// meanwhile: a window opened by one test just as another test's process ends fails now and
// then. Held for the whole process, this connection keeps the display from resetting under
// the tests and the players they start. A connection lost to a reset is tried again.
Display* holdDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return nullptr;
    // A local display without its socket has no server to wait for.
    std::string number = name + 1;
    if (name[0] == ':' && !std::filesystem::exists("/tmp/.X11-unix/X" + number.substr(0, number.find('.'))))
        return nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (Display* display = XOpenDisplay(nullptr))
            return display;
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "could not connect to the display %s\n", name);
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    char scratch[] = "/tmp/tanvelo-test-XXXXXX";
    if (!mkdtemp(scratch) || chdir(scratch) != 0) {
        std::perror("scratch folder");
        return 1;
    }
    Display* held = holdDisplay();
    int result = RUN_ALL_TESTS();
    if (held)
        XCloseDisplay(held);
    if (chdir("/") == 0 && result == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }
    return result;
}
