// The player with the generated data: every row of the production's table loads without a
// complaint, and the demo, started near its end, ends by itself with exit code 0.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/gl_context.h"

TEST(ProductionRun, LoadsCleanlyAndEndsByItself)
{
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs a display (./test.sh runs under Xvfb)";
    ASSERT_EQ(symlink(TEST_DATA_DIR, "data"), 0);
    std::string binary = TEST_BINARY_DIR "/tanvelo";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The end is at row 360 of the choreography, 151 s in.
        execl(binary.c_str(), binary.c_str(), "--size", "320x180", "--windowed", "--start", "147", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    for (int waited = 0; waited < 90000; waited += 100) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = -1;
    }
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string log = readWholeFile("demo.log");
    ASSERT_TRUE(WIFEXITED(status)) << "the demo did not end by itself\n" << log;
    EXPECT_EQ(WEXITSTATUS(status), 0) << log;
    EXPECT_NE(log.find("loading complete!\ndata processing complete!\n"), std::string::npos) << log;
    for (const char* complaint : {"GL ERROR", "not found", "can't compile", "Wrong binormal!", "Can't find",
                                  "can't open", "EEEE", "info log"}) {
        EXPECT_EQ(log.find(complaint), std::string::npos) << complaint << "\n" << log;
    }
}
