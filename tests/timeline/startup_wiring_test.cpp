/*
 * Starts the whole demo against files in ./data and checks what startup leaves in the shared
 * globals. The fixture writes a single scene track, startDemo must return 1 with the tracks read,
 * and only then does beginFrame evaluate them into trackValues. One test supplies a music file,
 * the other makes sure there is none.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/log.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/window.h"
#include "assets/descriptor.h"
#include "audio_fixtures.h"
#include "support/gl_context.h"
#include "timeline/music.h"
#include "timeline/sync_tracks.h"

namespace {

class StartupWiringTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        options = Options{1, 320, 180, 1};
        mkdir("data", 0755);
        // The production's "scene" track, one held key.
        std::string track(4 + 9, '\0');
        // The buffer's ninth key byte, the interpolation, stays zero from the fill.
        int32_t count = 1, row = 0;
        float value = 3.0f;
        std::memcpy(&track[0], &count, 4);
        std::memcpy(&track[4], &row, 4);
        std::memcpy(&track[8], &value, 4);
        writeBytes("./data/sync_scene.track", track);
    }
    void TearDown() override
    {
        shutdownMusic();
        destroySyncDevice();
        if (demoWindow)
            glfwDestroyWindow(demoWindow);
        // Cleared so that the next test can't destroy the same window twice.
        demoWindow = nullptr;
        if (GLFWwindow* shared = ensureGlContext())
            glfwMakeContextCurrent(shared);
    }
};

} // namespace

TEST_F(StartupWiringTest, StartReadsTracksAndStartsTheMusicFramesEvaluate)
{
    writeBytes("./data/toune.mp3", encodeMp3(44100, 2, 440.0, 2.0));
    ASSERT_EQ(startDemo(), 1) << readLog();
    ASSERT_NE(syncDevice, nullptr);
    EXPECT_NEAR(rowRate, 0.0023833f, 1e-7f);
    EXPECT_NE(musicPlayer.stream, nullptr) << readLog();
    EXPECT_EQ(musicPlayer.rowRate, rowRate) << "the music copies the rate the tracks computed";
    EXPECT_EQ(isMusicPlaying(), 1);
    EXPECT_EQ(beginFrame(), 0);
    EXPECT_EQ(trackValues[0], 3.0f);
    EXPECT_EQ(trackValues[1], 0.0f) << "a missing track file evaluates to 0";
}

TEST_F(StartupWiringTest, MissingMusicIsLoggedAndTheDemoRunsSilent)
{
    // The data directory outlives a test, so an mp3 written by the other one may still be there.
    std::remove("./data/toune.mp3");
    ASSERT_EQ(startDemo(), 1);
    EXPECT_EQ(musicPlayer.stream, nullptr);
    EXPECT_NE(readLog().find("Music toune.mp3 not played, the demo runs silent\n"), std::string::npos);
    EXPECT_EQ(beginFrame(), 0);
    EXPECT_EQ(trackValues[0], 3.0f);
}
