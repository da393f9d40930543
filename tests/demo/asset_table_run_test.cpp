// The tanvelo binary run in a folder without any data files: every row of the production's
// table is tried and reported, and the demo still reaches its frame loop (Escape ends it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/gl_context.h"
#include "support/production_specs.h"
#include "support/tanvelo_process.h"

namespace {

// The first message a row gives when its files are missing: the shader loader names the
// vertex file, a mesh row with a texture part loads the texture first.
std::string notFound(const std::string& spec)
{
    size_t bar = spec.find('|');
    std::string first = spec.substr(0, bar);
    std::string extension = first.substr(first.rfind('.') + 1);
    bool mesh = extension == "bof" || extension == "baf";
    if (bar != std::string::npos && !mesh)
        return "can't open shader file <./data/" + first + ">\n";
    if (bar != std::string::npos)
        return "Can't find file <./data/" + spec.substr(bar + 1) + ">\n";
    if (mesh)
        return "EEEEEEEEEEEK!!!     file <./data/" + first + "> not found!!";
    return "Can't find file <./data/" + first + ">\n";
}

} // namespace

TEST(AssetTableRun, WithoutDataEveryRowIsReportedAndTheFrameLoopRuns)
{
    ASSERT_TRUE(std::getenv("DISPLAY") && !shellOutput("command -v xdotool").empty())
        << "needs a display and xdotool (./test.sh provides both)";
    TanveloProcess demo = startTanvelo("nodata", {"--size", "320x180", "--windowed"}, {}, false);
    ASSERT_GT(demo.pid, 0);

    // Escape is read only by the frame begin: keep pressing it until the demo ends.
    const std::string separator = " --------------------------------------------------\n";
    std::string window;
    int code = -1;
    bool exited = false;
    for (int waited = 0; waited < 30000 && !exited; waited += 100) {
        std::string log = demo.log();
        size_t processed = log.find("data processing complete!\n");
        if (window.empty() && processed != std::string::npos && log.find(separator, processed) != std::string::npos) {
            std::string ids = shellOutput("xdotool search --all --onlyvisible --pid " + std::to_string(demo.pid) +
                                          " --name '^TANVELO Engine V.0.1$'");
            window = ids.substr(0, ids.find('\n'));
        }
        if (!window.empty())
            sendKeyToWindow(window, "Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        exited = tanveloExited(demo, &code);
    }
    if (!exited)
        code = waitForTanvelo(demo, 0);
    std::string log = demo.log();
    ASSERT_EQ(code, 0) << log << demo.err();

    size_t at = log.find("Compiling default 3D shader...\n");
    ASSERT_NE(at, std::string::npos) << log;
    for (const char* spec : PRODUCTION_SPECS) {
        std::string line = std::string("loading <") + spec + ">\n";
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        std::string message = notFound(spec);
        EXPECT_EQ(log.compare(found + line.size(), message.size(), message), 0)
            << line << "should be followed by " << message << "\n"
            << log.substr(found, 200);
        at = found + line.size();
    }
    const std::string ending = "loading complete!\ndata processing complete!\n" + separator;
    size_t ended = log.find(ending, at);
    EXPECT_NE(ended, std::string::npos) << log.substr(at);
    EXPECT_EQ(log.find("loading <", ended), std::string::npos);
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
}
