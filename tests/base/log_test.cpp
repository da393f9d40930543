/*
 * Checks that log messages reach both stderr and GL_LOG_FILE, that lines from several threads stay
 * whole, and that OpenGL errors and limits are reported through the same log. Most tests empty the
 * log, make their calls and compare the file as readLog returns it; those that also look at stderr
 * capture it around the calls. The log file is shared by the tests, so each has to leave it in a
 * state where the next can open it and start on a fresh line.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "support/gl_context.h"

TEST(Log, HeaderTruncatesAndBannerFollowsLogo)
{
    {
        FILE* f = std::fopen(GL_LOG_FILE, "w");
        // Text from an earlier run, there to show that the header starts the file anew.
        std::fputs("old run\n", f);
        std::fclose(f);
    }
    ASSERT_EQ(writeLogHeader(), 1);
    testing::internal::CaptureStderr();
    logBanner();
    std::string err = testing::internal::GetCapturedStderr();
    std::string log = readLog();

    EXPECT_EQ(log.find("old run"), std::string::npos);
    const std::string banner =
        "                TANVELO Engine V.0.1\n"
        "----------------------------------------------------\n"
        "by Vok/RW^Vemix                         Warning:WIP!\n"
        "----------------------------------------------------\n"
        "\n";
    EXPECT_EQ(err, banner) << "the logo goes to the file only";
    // The first blank line separates the logo from the banner, which must then run to the end of
    // the file.
    size_t logoEnd = log.find("\n\n");
    ASSERT_NE(logoEnd, std::string::npos);
    EXPECT_EQ(log.substr(logoEnd + 2), banner);
    int logoLines = 0;
    // The bound takes in the first of the two line feeds, the one that ends the last logo line.
    for (size_t i = 0; i < logoEnd + 1; ++i)
        logoLines += log[i] == '\n';
    EXPECT_EQ(logoLines, 5);
}

TEST(Log, MessageGoesToFileAndStderrWithoutAddedText)
{
    clearLog();
    testing::internal::CaptureStderr();
    EXPECT_EQ(logMessage("value %d, no line feed", 42), 1);
    EXPECT_EQ(logMessage(" then %s\n", "more"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "value 42, no line feed then more\n");
    EXPECT_EQ(readLog(), "value 42, no line feed then more\n");
}

TEST(Log, UnopenableLogReportsOnStderrAndReturnsZero)
{
    // A folder in the log's place cannot be opened for appending, even by root.
    std::remove(GL_LOG_FILE);
    ASSERT_EQ(mkdir(GL_LOG_FILE, 0755), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(logMessage("lost %d\n", 1), 0);
    EXPECT_EQ(writeLogHeader(), 0);
    // Two failed calls give a single error line between them, and the lost message itself does not
    // appear on stderr.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: could not open GL_LOG_FILE demo.log file for appending\n");
    // With the folder gone, later tests can create the log file again.
    rmdir(GL_LOG_FILE);
}

// A line one thread has begun is finished before another thread's text; a thread that ends
// inside its line holds nobody up.
TEST(Log, AnotherThreadsTextWaitsForTheOpenLine)
{
    clearLog();
    testing::internal::CaptureStderr();
    // No line feed, so the line stays open and belongs to this thread until it logs one.
    logMessage("main begins, ");
    std::thread worker([] { logMessage("worker line\n"); });
    // The worker's line cannot come before this one is finished, however long it waits.
    logMessage("main ends\n");
    worker.join();
    // Joined at once, so the thread has ended with its line still open when the main thread logs
    // again. The main thread's text then continues that same line.
    std::thread([] { logMessage("worker leaves a line open"); }).join();
    logMessage(" and main goes on\n");
    const std::string expected = "main begins, main ends\nworker line\nworker leaves a line open and main goes on\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(readLog(), expected);
}

// Each line is made of three messages, so an unguarded log would cut lines in the middle.
TEST(Log, LinesFromSeveralThreadsComeOutWholeAndInTheirOrder)
{
    constexpr int THREADS = 4;
    constexpr int LINES = 150;
    clearLog();
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            // Up to 4 * 150 * 3 = 1800 messages compete for the log.
            for (int i = 0; i < LINES; ++i) {
                logMessage("thread %d ", t);
                logMessage("line %d", i);
                logMessage(" end\n");
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // A line left open by an ended thread, which the main thread's line feed below completes. The
    // loop over the lines skips it.
    std::thread([] { logMessage("last words"); }).join();
    logMessage("\n"); // for the next test
    std::string err = testing::internal::GetCapturedStderr();

    for (const std::string& text : {readLog(), err}) {
        // The next line number expected from each thread. The order is fixed within a thread only;
        // lines of different threads may mix freely.
        int next[THREADS] = {};
        std::istringstream lines(text);
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            if (line == "last words")
                continue;
            int t = -1, i = -1;
            char tail[8] = "";
            // A line cut after "thread 1 line " by another thread's text converts one value
            // instead of three. The width 7 leaves room for the terminator in tail.
            ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %7s", &t, &i, tail), 3) << line;
            ASSERT_TRUE(t >= 0 && t < THREADS && std::string(tail) == "end") << line;
            EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
            next[t] = i + 1;
            ++count;
        }
        // The order check can't notice lines missing at a thread's end; the total of 600 does.
        EXPECT_EQ(count, THREADS * LINES);
    }
}

class GlErrorCheck : public GlTest {};

TEST_F(GlErrorCheck, ReportsOnePendingErrorPerCall)
{
    clearLog();
    checkGlError();
    EXPECT_EQ(readLog(), "") << "a clean flag logs nothing";
    glEnable(0xFFFF);         // GL_INVALID_ENUM
    glBindTexture(0xFFFF, 0); // another one, may or may not be recorded separately
    checkGlError();
    std::string first = readLog();
    // 1280 is 0x0500, the value of GL_INVALID_ENUM.
    EXPECT_EQ(first.rfind("GL ERROR #1280 : ", 0), 0u) << first;
    EXPECT_NE(first.find("invalid enumerant"), std::string::npos);
    // Reads off whatever the second bad call left behind, so no error outlives this test.
    while (glGetError() != GL_NO_ERROR) {
    }
}

TEST_F(GlErrorCheck, TwoErrorsAreReportedByTwoChecks)
{
    // This driver records only the first of several errors raised before a check, so the
    // second error is raised after the first check has read the first.
    while (glGetError() != GL_NO_ERROR) {
    }
    clearLog();
    glEnable(0xFFFF); // GL_INVALID_ENUM
    checkGlError();
    glViewport(0, 0, -1, -1); // GL_INVALID_VALUE
    checkGlError();
    // Nothing is pending any more, so this third call must add no line to the two expected below.
    checkGlError();
    EXPECT_EQ(readLog(), "GL ERROR #1280 : " + std::string((const char*)gluErrorString(GL_INVALID_ENUM)) +
                             "\nGL ERROR #1281 : " + std::string((const char*)gluErrorString(GL_INVALID_VALUE)) + "\n");
}

TEST_F(GlErrorCheck, ContextReportListsTheLimitsInOrder)
{
    clearLog();
    logGlParams();
    std::string log = readLog();
    const char* lines[] = {"Renderer: ",
                           "OpenGL version supported ",
                           " --------------------------------------------------\n",
                           "GL Context Params:\n",
                           "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS ",
                           "GL_MAX_VERTEX_UNIFORM_COMPONENTS ",
                           "GL_MAX_VIEWPORT_DIMS ",
                           "GL_STEREO 0\n"};
    size_t at = 0;
    for (const char* line : lines) {
        // Each search starts at the previous hit, not at the top, which makes the order part of
        // the check.
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    // 52 is the length of the closing rule: a space, 50 dashes and a line feed. The search above
    // has already found such a rule, so the log is at least that long and the subtraction can't
    // wrap.
    EXPECT_EQ(log.substr(log.size() - 52), " --------------------------------------------------\n");
}
