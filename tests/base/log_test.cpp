#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/glu.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/log.h"
#include "support/gl_context.h"

TEST(Log, HeaderTruncatesAndBannerFollowsLogo)
{
    { FILE* f = std::fopen(GL_LOG_FILE, "w"); std::fputs("old run\n", f); std::fclose(f); }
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
    size_t logoEnd = log.find("\n\n");
    ASSERT_NE(logoEnd, std::string::npos);
    EXPECT_EQ(log.substr(logoEnd + 2), banner);
    int logoLines = 0;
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR: could not open GL_LOG_FILE demo.log file for appending\n");
    rmdir(GL_LOG_FILE);
}

class GlErrorCheck : public GlTest {};

TEST_F(GlErrorCheck, ReportsOnePendingErrorPerCall)
{
    clearLog();
    checkGlError();
    EXPECT_EQ(readLog(), "") << "a clean flag logs nothing";
    glEnable(0xFFFF);       // GL_INVALID_ENUM
    glBindTexture(0xFFFF, 0); // another one, may or may not be recorded separately
    checkGlError();
    std::string first = readLog();
    EXPECT_EQ(first.rfind("GL ERROR #1280 : ", 0), 0u) << first;
    EXPECT_NE(first.find("invalid enumerant"), std::string::npos);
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
    glEnable(0xFFFF);        // GL_INVALID_ENUM
    checkGlError();
    glViewport(0, 0, -1, -1); // GL_INVALID_VALUE
    checkGlError();
    checkGlError();
    EXPECT_EQ(readLog(), "GL ERROR #1280 : " + std::string((const char*)gluErrorString(GL_INVALID_ENUM)) +
                             "\nGL ERROR #1281 : " + std::string((const char*)gluErrorString(GL_INVALID_VALUE)) +
                             "\n");
}

TEST_F(GlErrorCheck, ContextReportListsTheLimitsInOrder)
{
    clearLog();
    logGlParams();
    std::string log = readLog();
    const char* lines[] = {"Renderer: ", "OpenGL version supported ",
                           " --------------------------------------------------\n", "GL Context Params:\n",
                           "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS ", "GL_MAX_VERTEX_UNIFORM_COMPONENTS ",
                           "GL_MAX_VIEWPORT_DIMS ", "GL_STEREO 0\n"};
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
    EXPECT_EQ(log.substr(log.size() - 52), " --------------------------------------------------\n");
}
