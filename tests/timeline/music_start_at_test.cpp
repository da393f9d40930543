// Music started part-way (the demo's --start): the first sample played is the one at that
// position, for streams and for modules.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio_fixtures.h"
#include "support/gl_context.h"
#include "timeline/music.h"

namespace {

class MusicStartAtTest : public ::testing::Test {
protected:
    void SetUp() override { shutdownMusic(); }
    void TearDown() override
    {
        shutdownMusic();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EXPECT_EQ(audioOpenHandles(), 0);
    }
};

// Frames of the disk driver's output, from the first to the last one above the threshold.
long audibleFrames(const std::string& path)
{
    std::string bytes = readWholeFile(path);
    long first = -1, last = -1;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        float left;
        std::memcpy(&left, &bytes[i], sizeof left);
        if (std::fabs(left) > 0.02f) {
            if (first < 0)
                first = (long)(i / 8);
            last = (long)(i / 8);
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

} // namespace

TEST_F(MusicStartAtTest, StreamPlaysFromThePosition)
{
    // Three seconds of tone started at 2 s: one second is heard.
    writeBytes("tone.mp3", encodeMp3(44100, 2, 440.0, 3.0));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "played.raw", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    ASSERT_EQ(startMusicAt("tone.mp3", 2000), 1);
    for (int waited = 0; waited < 20000 && isMusicPlaying(); waited += 2)
        SDL_Delay(2);
    ASSERT_EQ(isMusicPlaying(), 0);
    shutdownMusic();
    EXPECT_NEAR(audibleFrames("played.raw"), 44100, 44100 / 50);
}

TEST_F(MusicStartAtTest, ModuleStartsInsideTheOrderOfThatTime)
{
    // Rows of 0.62 s, 64 rows an order: 45 s lies in the second order.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    writeBytes("orders.s3m", buildS3m({0, 1, 0, 1}, 2, {}, 31, 125));
    ASSERT_EQ(startMusicAt("orders.s3m", 45000), 1);
    EXPECT_EQ(pauseMusic(1), 1);
    EXPECT_EQ(musicPosition(), 1);
    EXPECT_GE(audioModuleTime(musicPlayer.song), 45000);
    EXPECT_LT(audioModuleTime(musicPlayer.song), 46000);
}
