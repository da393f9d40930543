// The content generator writes the same bytes on every run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/gl_context.h"

TEST(ContentGenerator, WritesTheSameBytesEveryRun) {
    namespace fs = std::filesystem;
    const fs::path again = fs::absolute("regenerated");
    fs::create_directories(again);
    std::string command = std::string(TEST_BINARY_DIR) + "/tools/tanvelo_content " + again.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(TEST_DATA_DIR)) {
        std::string name = entry.path().filename().string();
        if (name == ".generated") continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(again / name));
        EXPECT_TRUE(readWholeFile(entry.path().string()) == readWholeFile((again / name).string()));
        ++compared;
    }
    EXPECT_GE(compared, 45); // the table's files, the music and the ten tracks
}
