// The tanvelo binary run in a folder without any data files: every row of the production's
// table is tried and reported, and the demo still reaches its frame loop (Escape ends it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/gl_context.h"

namespace {

std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[256];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

// Exit code once the process has ended, -1 while it runs.
int exitCode(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const char* const PRODUCTION_SPECS[] = {
    "placeholder.jpg", "base.vs|env.fs", "balls.bof", "test_col.tga", "no_nrm.jpg", "test_gma.tga",
    "bigman2_cage.bof", "Bigman2.bof", "Bigman2_col.jpg", "Bigman2_nrm.jpg", "Bigman2_gma.jpg",
    "PBR.vert|PBR_light.frag", "PBR.vert|PBR_fast.frag", "PBR.vert|PBR.frag", "post_uv.vert|sRGB.frag",
    "sky_ball.bof|ennis.jpg", "sky_ball.bof", "ennis.tga", "no_nrm.jpg", "pure_matte.jpg", "tv.baf", "tv_col.tga",
    "no_nrm.jpg", "tv_gma.tga", "Casual17_B_0.baf", "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga",
    "Casual17_C_0.baf", "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", "Casual17_D_0.baf",
    "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", "thecity.bof", "thecity_col.tga", "no_nrm.jpg",
    "pure_matte.jpg", "vemixLogo.jpg", "bounce.jpg", "credits.jpg",
};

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
    ASSERT_TRUE(std::getenv("DISPLAY") && !run("command -v xdotool").empty())
        << "needs a display and xdotool (./test.sh provides both)";
    ASSERT_EQ(mkdir("nodata", 0755), 0);
    std::string binary = TEST_BINARY_DIR "/tanvelo";
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir("nodata") != 0)
            _exit(126);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        execl(binary.c_str(), binary.c_str(), "--size", "320x180", "--windowed", (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(pid, 0);

    // Escape is read only by the frame begin: keep pressing it until the demo ends.
    const std::string separator = " --------------------------------------------------\n";
    int code = -1;
    std::string window;
    for (int waited = 0; waited < 30000 && code < 0; waited += 100) {
        std::string log = readWholeFile("nodata/demo.log");
        size_t processed = log.find("data processing complete!\n");
        if (window.empty() && processed != std::string::npos && log.find(separator, processed) != std::string::npos) {
            std::string ids = run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^TANVELO Engine V.0.1$'");
            window = ids.substr(0, ids.find('\n'));
        }
        if (!window.empty())
            run("xdotool key --window " + window + " Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        code = exitCode(pid);
    }
    if (code < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::string log = readWholeFile("nodata/demo.log");
    ASSERT_EQ(code, 0) << log << readWholeFile("nodata/stderr.txt");

    size_t at = log.find("Compiling default 3D shader...\n");
    ASSERT_NE(at, std::string::npos) << log;
    for (const char* spec : PRODUCTION_SPECS) {
        std::string line = std::string("loading <") + spec + ">\n";
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << log;
        std::string message = notFound(spec);
        EXPECT_EQ(log.compare(found + line.size(), message.size(), message), 0)
            << line << "should be followed by " << message << "\n" << log.substr(found, 200);
        at = found + line.size();
    }
    const std::string ending = "loading complete!\ndata processing complete!\n" + separator;
    size_t ended = log.find(ending, at);
    EXPECT_NE(ended, std::string::npos) << log.substr(at);
    EXPECT_EQ(log.find("loading <", ended), std::string::npos);
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
}
