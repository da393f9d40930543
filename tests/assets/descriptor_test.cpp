/*
 * Checks the constants of the demo's descriptor and the way file names get the data directory put
 * in front of them. The path tests point currentDescriptor at a descriptor first, then compare the
 * returned pointer, the buffer and the log. The directory's length is kept after its first use, so
 * the one test that changes the directory does so in a child process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/log.h"
#include "assets/descriptor.h"
#include "support/gl_context.h"

TEST(DemoDescriptor, ProductionValues)
{
    EXPECT_STREQ(demoDescriptor.dataDir, "./data/");
    EXPECT_STREQ(demoDescriptor.musicFile, "toune.mp3");
    const char* names[] = {"scene", "part", "cam.x", "cam.y", "cam.z", "cam.h", "cam.p", "cam.b", "cam.fov", "flash"};
    for (int i = 0; i < MAX_SYNC_TRACKS; ++i) {
        if (i < 10)
            EXPECT_STREQ(demoDescriptor.trackNames[i], names[i]);
        else
            EXPECT_EQ(demoDescriptor.trackNames[i], nullptr);
    }
    EXPECT_EQ(demoDescriptor.beatsPerMinute, 35.75f);
    EXPECT_EQ(demoDescriptor.rowsPerBeat, 4);
}

TEST(PrefixDataDir, PrefixesInPlaceAndRefusesWhatDoesNotFit)
{
    currentDescriptor = &demoDescriptor;
    struct Case {
        std::string name;
        const char* expected; // null: refused
    } cases[] = {
        {"sync", "./data/sync"},         {"toune.mp3", "./data/toune.mp3"}, {"", "./data/"},
        {std::string(56, 'a'), nullptr}, // filled in below: exactly 64 bytes with the terminator
        {std::string(57, 'a'), nullptr},
    };
    std::string fits = "./data/" + std::string(56, 'a');
    // Directory and name make 7 + 56 = 63 characters, 64 bytes with the terminator; a name of 57
    // makes 65 and is refused. The pointer leads into fits, which has to outlive the loop.
    cases[3].expected = fits.c_str();
    for (const Case& c : cases) {
        clearLog();
        // The sixteen bytes beyond the path size are a guard: they stay '#' unless something
        // writes past the limit.
        char buffer[DATA_PATH_SIZE + 16];
        std::memset(buffer, '#', sizeof buffer);
        std::memcpy(buffer, c.name.c_str(), c.name.size() + 1);
        char* result = prefixDataDir(buffer);
        if (c.expected) {
            EXPECT_EQ(result, buffer);
            EXPECT_STREQ(buffer, c.expected);
            EXPECT_EQ(readLog(), "");
        } else {
            EXPECT_EQ(result, nullptr) << c.name.size();
            EXPECT_EQ(readLog(), "path too long for the data directory: " + c.name + "\n");
            EXPECT_EQ(std::string(buffer), c.name) << "a refused path is left as it was";
        }
        EXPECT_EQ(std::string(buffer + DATA_PATH_SIZE, 16), std::string(16, '#')) << "nothing past 64 bytes";
    }

    // A buffer with no terminator in its 64 bytes is not read past them either.
    char unterminated[DATA_PATH_SIZE];
    std::memset(unterminated, 'b', sizeof unterminated);
    clearLog();
    EXPECT_EQ(prefixDataDir(unterminated), nullptr);
    EXPECT_EQ(readLog(), "path too long for the data directory: " + std::string(64, 'b') + "\n");
}

TEST(PrefixDataDir, DataPathCopiesOnlyWhatFits)
{
    currentDescriptor = &demoDescriptor;
    char buffer[DATA_PATH_SIZE];
    EXPECT_STREQ(dataPath(buffer, "sync_scene.track"), "./data/sync_scene.track");
    std::string longName(200, 'n');
    clearLog();
    EXPECT_EQ(dataPath(buffer, longName.c_str()), nullptr);
    // The message quotes at most 64 characters and marks a cut with dots; the unterminated 64
    // above are quoted whole, without dots.
    EXPECT_EQ(readLog(), "path too long for the data directory: " + std::string(64, 'n') + "...\n");
    clearLog();
    // Would fit alone, but with directory and terminator it needs 68 bytes.
    EXPECT_EQ(dataPath(buffer, std::string(60, 'n').c_str()), nullptr);
    EXPECT_NE(readLog().find("path too long"), std::string::npos);
}

// The length is cached for the whole process, so this runs in a fresh one.
TEST(PrefixDataDirDeathTest, MeasuresTheDirectoryOnFirstUseOnly)
{
    // This style starts the child from the beginning of the program, so it inherits no length
    // cached by an earlier test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second call copies seven bytes again: the six characters of the shorter directory and
    // its terminator. The 'x' ends up behind that zero, and the nine compared bytes include its
    // own terminator.
    EXPECT_EXIT(
        {
            static char dir[] = "./data/";
            static DemoDescriptor descriptor = demoDescriptor;
            descriptor.dataDir = dir;
            currentDescriptor = &descriptor;
            char buffer[DATA_PATH_SIZE] = "sync";
            prefixDataDir(buffer);
            bool first = std::strcmp(buffer, "./data/sync") == 0;
            std::strcpy(dir, "./dat/"); // one shorter: the cached length still takes seven bytes
            std::strcpy(buffer, "x");
            prefixDataDir(buffer);
            std::exit(first && std::memcmp(buffer, "./dat/\0x", 9) == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
