// The content generator writes the same bytes on every run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gl_context.h"

TEST(ContentGenerator, WritesTheSameBytesEveryRun)
{
    namespace fs = std::filesystem;
    const fs::path again = fs::absolute("regenerated");
    fs::create_directories(again);
    // The tool is run from the build tree with the output folder as its only argument, which makes
    // it write everything.
    std::string command = std::string(TEST_BINARY_DIR) + "/tools/tanvelo_content " + again.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    int compared = 0;
    // The walk covers the data folder, so each file there must have an identical twin in the new
    // one.
    for (const fs::directory_entry& entry : fs::directory_iterator(TEST_DATA_DIR)) {
        std::string name = entry.path().filename().string();
        // This entry is left out of both the comparison and the count.
        if (name == ".generated")
            continue;
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(again / name));
        EXPECT_TRUE(readWholeFile(entry.path().string()) == readWholeFile((again / name).string()));
        ++compared;
    }
    // The lower bound keeps an empty or half-filled data folder from passing with few or no
    // comparisons.
    EXPECT_GE(compared, 45); // the table's files, the music and the ten tracks
}

// --only SOURCE writes what is made from that source, the same bytes as the whole run, and
// nothing else; --content reads the sources from another folder.
TEST(ContentGenerator, OneSourceRegeneratesOnlyWhatIsMadeFromIt)
{
    namespace fs = std::filesystem;
    const std::string tool = std::string(TEST_BINARY_DIR) + "/tools/tanvelo_content";
    const std::string tracks[] = {"sync_scene.track",   "sync_part.track",  "sync_cam.x.track", "sync_cam.y.track",
                                  "sync_cam.z.track",   "sync_cam.h.track", "sync_cam.p.track", "sync_cam.b.track",
                                  "sync_cam.fov.track", "sync_flash.track"};
    // One source may yield many files, as choreography.txt yields ten tracks, or one. The last two
    // names are refused with exit code 2 and must leave the folder empty.
    struct Case {
        const char* source;
        int exitCode;
        std::vector<std::string> written;
    } cases[] = {
        {"choreography.txt", 0, std::vector<std::string>(std::begin(tracks), std::end(tracks))},
        {"PBR.frag", 0, {"PBR.frag"}},
        {"sRGB.frag", 0, {"sRGB.frag"}},
        {"thecity.bof", 2, {}},
        {"nothing", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const fs::path dir = fs::absolute(std::string("only-") + c.source);
        fs::create_directories(dir);
        // The refused cases are expected to fail, so error output is dropped to keep the test log
        // readable.
        std::string command = tool + " --only " + c.source + " " + dir.string() + " 2>/dev/null";
        int status = std::system(command.c_str());
        // std::system returns a wait status here, and the exit code inside it means something only
        // if the process ended normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            names.push_back(name);
            EXPECT_TRUE(readWholeFile(entry.path().string()) == readWholeFile(std::string(TEST_DATA_DIR) + "/" + name))
                << name;
        }
        // Directory order is unspecified, so both lists are sorted. Comparing them whole catches
        // extra files as well as absent ones.
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = c.written;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }

    // The sources as listed for the player, and a folder of them elsewhere.
    FILE* list = popen((tool + " --sources").c_str(), "r");
    ASSERT_NE(list, nullptr);
    std::string sources;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, list))
        sources += buffer;
    EXPECT_EQ(pclose(list), 0);
    // The newline in each needle makes the name end its line, so a longer name that merely starts
    // the same does not match.
    for (const char* source : {"choreography.txt\n", "score.txt\n", "PBR.frag\n", "base.vs\n"})
        EXPECT_NE(sources.find(source), std::string::npos) << source;

    const fs::path copy = fs::absolute("content-copy");
    fs::create_directories(copy);
    std::string choreography = readWholeFile(TEST_FIXTURES "/../../content/choreography.txt");
    // The leading newline ties the match to the start of a row.
    size_t scene = choreography.find("\n   32    2  hold");
    ASSERT_NE(scene, std::string::npos);
    // The text found is 17 characters long and so is its replacement: 11 takes up one of the
    // spaces before 2, which keeps the columns aligned.
    choreography.replace(scene, 17, "\n   32   11  hold");
    FILE* f = std::fopen((copy / "choreography.txt").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(choreography.data(), 1, choreography.size(), f);
    // Closing flushes the text to disk before the tool, a separate process, opens it.
    std::fclose(f);
    const fs::path out = fs::absolute("only-copied");
    fs::create_directories(out);
    // The copied folder holds this one source, so the run must manage without the others.
    std::string command = tool + " --content " + copy.string() + " --only choreography.txt " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Changed scene bytes prove that the edited copy was read, while an unchanged part track shows
    // that the edit reached only the column it belongs to.
    EXPECT_NE(readWholeFile((out / "sync_scene.track").string()),
              readWholeFile(std::string(TEST_DATA_DIR) + "/sync_scene.track"));
    EXPECT_EQ(readWholeFile((out / "sync_part.track").string()),
              readWholeFile(std::string(TEST_DATA_DIR) + "/sync_part.track"));
}
