// Seeking, capture and video export, run through the real player on the test display.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_audio.h"
#include "capture/png_image.h"
#include "support/gl_context.h"
#include "support/tanvelo_process.h"

namespace {

const std::string MUSIC = TEST_DATA_DIR "/toune.mp3";
// The smallest 16:9 size at which the bloom pyramid's last level (1/128) has no empty side.
const char* const SMALL = "256x144";

bool haveDisplay()
{
    return std::getenv("DISPLAY") != nullptr;
}

int frameFiles(const std::string& dir)
{
    int n = 0;
    while (fileSize(captureFramePath(dir, n)) > 0)
        ++n;
    return n;
}

// Frames of the 16-bit WAV data chunk (our writer puts it at byte 44).
long long wavFrames(const std::string& path, int channels = 2)
{
    long long size = fileSize(path);
    return size < 44 ? -1 : (size - 44) / (2 * channels);
}

} // namespace

TEST(CaptureRun, BadValuesEndWithCode2BeforeAnyWindow)
{
    FILE* f = std::fopen("plain_file", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string here = scratchPath("");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--capture", "out", "--fps", "-1"}, "bad frame rate '-1'"},
        {{"--start", "1:30"}, "bad time '1:30' for --start"},
        {{"--capture", here + "plain_file/frames"}, "cannot create the capture folder"},
        {{"--capture", here + "plain_file"}, "cannot create the capture folder"},
        {{"--video", here + "no_folder/demo.mp4"}, "cannot write the video"},
        {{"--video", here}, "cannot write the video"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Without a display a window could not even be tried: the check comes first.
        TanveloProcess p = startTanvelo("bad" + std::to_string(i++), c.args, {"DISPLAY="});
        EXPECT_EQ(waitForTanvelo(p, 10000), 2) << c.message;
        EXPECT_NE(p.err().find(c.message), std::string::npos) << p.err();
        EXPECT_EQ(fileSize(p.file("demo.log")), -1) << "no log, so no start-up";
    }
}

TEST(CaptureRun, VideoWithoutFfmpegEndsWithCode1)
{
    TanveloProcess p = startTanvelo("noffmpeg", {"--video", "v.mp4"}, {"PATH=/nonexistent", "DISPLAY="});
    EXPECT_EQ(waitForTanvelo(p, 10000), 1);
    EXPECT_EQ(p.err(),
              "tanvelo: --video needs the program ffmpeg, which is not on PATH "
              "(on Debian: apt-get install ffmpeg)\n");
    EXPECT_EQ(fileSize(p.file("v.mp4")), -1);
}

TEST(CaptureRun, TheSameSpanTwiceGivesIdenticalFiles)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    std::vector<std::string> args = {"--capture", "frames", "--from", "40",     "--to",
                                     "41",        "--fps",  "4",      "--size", SMALL};
    TanveloProcess first = startTanvelo("first", args);
    TanveloProcess second = startTanvelo("second", args);
    ASSERT_EQ(waitForTanvelo(first, 120000), 0) << first.err();
    ASSERT_EQ(waitForTanvelo(second, 120000), 0) << second.err();
    std::string a = first.file("frames"), b = second.file("frames");
    ASSERT_EQ(frameFiles(a), 4);
    ASSERT_EQ(frameFiles(b), 4);
    for (int i = 0; i < 4; ++i) {
        std::string pa = captureFramePath(a, i), pb = captureFramePath(b, i);
        EXPECT_EQ(readWholeFile(pa), readWholeFile(pb)) << pa;
        int w = 0, h = 0;
        std::vector<unsigned char> rgb;
        ASSERT_EQ(readPngImage(pa.c_str(), &w, &h, &rgb), 1);
        EXPECT_EQ(w, 256);
        EXPECT_EQ(h, 144);
    }
    // One second of music from 40 s, exactly, and the same both times.
    EXPECT_EQ(wavFrames(a + "/audio.wav"), 44100);
    EXPECT_EQ(readWholeFile(a + "/audio.wav"), readWholeFile(b + "/audio.wav"));
    for (const TanveloProcess* p : {&first, &second}) {
        EXPECT_EQ(p->log().find("GL ERROR"), std::string::npos) << p->log();
        EXPECT_NE(p->log().find("Captured 4 frames and their music to frames\n"), std::string::npos) << p->log();
        EXPECT_NE(p->log().find("\nFrames: "), std::string::npos) << "frame statistics at shutdown";
    }
}

TEST(CaptureRun, EscapeEndsACaptureWithTheFilesSoFar)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    ASSERT_FALSE(shellOutput("command -v xdotool").empty()) << "needs xdotool";
    // 1000 frames per second of demo time: the production cannot end before the key.
    TanveloProcess p = startTanvelo("escape", {"--capture", "frames", "--fps", "1000", "--size", SMALL});
    std::string dir = p.file("frames");
    ASSERT_TRUE(waitUntil(p, 120000, [&] { return fileSize(captureFramePath(dir, 3)) > 0; })) << p.err();
    std::string window = shellOutput("xdotool search --all --onlyvisible --pid " + std::to_string(p.pid) +
                                     " --name '^TANVELO Engine V.0.1$'");
    ASSERT_NE(window, "");
    sendKeyToWindow(window.substr(0, window.find('\n')), "Escape");
    ASSERT_EQ(waitForTanvelo(p, 30000), 0) << p.err();
    int frames = frameFiles(dir);
    EXPECT_GE(frames, 4);
    EXPECT_EQ(fileSize(captureFramePath(dir, frames + 1)), -1);
    // The music of exactly the frames written.
    EXPECT_EQ(wavFrames(dir + "/audio.wav"), std::llround(frames / 1000.0 * 44100));
    EXPECT_EQ(p.log().find("GL ERROR"), std::string::npos) << p.log();
}

TEST(CaptureRun, VideoHoldsThePictureAndTheMusic)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    ASSERT_FALSE(shellOutput("command -v ffprobe").empty()) << "needs ffmpeg (scripts/install-deps.sh)";
    TanveloProcess p =
        startTanvelo("video", {"--video", "clip.mp4", "--from", "60", "--to", "62", "--fps", "10", "--size", SMALL});
    ASSERT_EQ(waitForTanvelo(p, 120000), 0) << p.err();
    EXPECT_NE(p.log().find("Video of 20 frames written to clip.mp4\n"), std::string::npos) << p.log();
    std::string clip = p.file("clip.mp4");
    std::string streams = shellOutput(
        "ffprobe -v error -show_entries stream=codec_type,width,height,nb_frames "
        "-of default=noprint_wrappers=1 '" +
        clip + "'");
    EXPECT_NE(streams.find("codec_type=video\nwidth=256\nheight=144\nnb_frames=20\n"), std::string::npos) << streams;
    EXPECT_NE(streams.find("codec_type=audio"), std::string::npos) << streams;
    // The sound is the music, not the silence that stands in when it is missing.
    std::string pcm = shellOutput("ffmpeg -v error -i '" + clip + "' -map 0:a -ac 1 -f s16le -");
    ASSERT_GT(pcm.size(), 44100u * 2);
    double sum = 0.0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, &pcm[i], 2);
        sum += (double)s * s;
    }
    EXPECT_GT(std::sqrt(sum / (pcm.size() / 2)), 300.0);
    // The temporary WAV file for ffmpeg is gone.
    EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

TEST(CaptureRun, AVideoStoppedByASignalLeavesNoTemporaryFile)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    ASSERT_FALSE(shellOutput("command -v ffmpeg").empty()) << "needs ffmpeg (scripts/install-deps.sh)";
    std::string tmp = scratchPath("stopped_video_tmp");
    mkdir(tmp.c_str(), 0755);
    // 1000 frames per second of demo time: far more than it renders before the signal.
    TanveloProcess p = startTanvelo(
        "stopped_video", {"--video", "v.mp4", "--from", "30", "--to", "60", "--fps", "1000", "--size", SMALL},
        {"TMPDIR=" + tmp});
    // ffmpeg has opened its music and made the video file.
    ASSERT_TRUE(waitUntil(p, 120000, [&] { return fileSize(p.file("v.mp4")) >= 0; })) << p.err();
    kill(p.pid, SIGINT);
    waitForTanvelo(p, 30000);
    EXPECT_EQ(shellOutput("ls -A '" + tmp + "'"), "") << "temporary files left in " << tmp;
}

TEST(CaptureRun, StartSeeksTheMusicWithThePicture)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    // The disk driver writes what would be played, faster than real time.
    TanveloProcess p = startTanvelo("start", {"--start", "30", "--size", SMALL, "--windowed"},
                                    {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=played.raw", "SDL_DISKAUDIODELAY=0"});
    std::string played = p.file("played.raw");
    // Two seconds of 32-bit float stereo after whatever silence came before the music.
    const long long enough = 2 * 44100 * 8;
    bool grew = waitUntil(p, 120000, [&] { return fileSize(played) > 16 * enough; });
    if (p.pid > 0) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
    }
    ASSERT_TRUE(grew) << p.err();
    std::string raw = readWholeFile(played);
    std::vector<float> out(raw.size() / 4);
    std::memcpy(out.data(), raw.data(), out.size() * 4);

    ASSERT_EQ(writeMusicSpanWav(MUSIC.c_str(), 30.0, 1.0, "at30.wav"), 1);
    ASSERT_EQ(writeMusicSpanWav(MUSIC.c_str(), 0.0, 1.0, "at0.wav"), 1);
    auto samples = [](const std::string& wav) {
        std::string bytes = readWholeFile(wav);
        std::vector<float> s((bytes.size() - 44) / 2);
        for (size_t i = 0; i < s.size(); ++i) {
            int16_t v;
            std::memcpy(&v, &bytes[44 + 2 * i], 2);
            s[i] = v / 32768.0f;
        }
        return s;
    };
    std::vector<float> at30 = samples("at30.wav"), at0 = samples("at0.wav");
    size_t first = 0;
    while (first < out.size() && out[first] == 0.0f)
        ++first;
    size_t refFirst = 0;
    while (refFirst < at30.size() && at30[refFirst] == 0.0f)
        ++refFirst;
    ASSERT_LT(first + at30.size(), out.size());
    // What was played first is the music at 30 s, sample for sample (the seek is exact).
    double errorAt30 = 0.0, errorAt0 = 0.0, energy = 0.0;
    for (size_t i = 0; i + refFirst < at30.size(); ++i) {
        errorAt30 += std::fabs(out[first + i] - at30[refFirst + i]);
        errorAt0 += std::fabs(out[first + i] - at0[i]);
        energy += std::fabs(at30[refFirst + i]);
    }
    EXPECT_GT(energy, 1000.0);
    EXPECT_LT(errorAt30, energy * 0.001) << "first played sample " << first;
    EXPECT_GT(errorAt0, energy * 0.5);
}

TEST(CaptureRun, WindowsOfAFewPixelsDrawWithoutGlErrors)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    // Below 4 pixels a side the quarter-size pass has no pixels, below 2 the half-size one;
    // the span holds the balls, the TVs and the city.
    std::vector<TanveloProcess> runs;
    for (const char* size : {"1x1", "3x2"})
        runs.push_back(startTanvelo(std::string("tiny") + size, {"--capture", "frames", "--fps", "1", "--from", "66",
                                                                 "--to", "78", "--size", size}));
    for (TanveloProcess& p : runs) {
        ASSERT_EQ(waitForTanvelo(p, 120000), 0) << p.err();
        EXPECT_EQ(p.log().find("GL ERROR"), std::string::npos) << p.log();
        EXPECT_EQ(frameFiles(p.file("frames")), 12);
    }
}

TEST(CaptureRun, TheWholeProductionEndsByItself)
{
    ASSERT_TRUE(haveDisplay()) << "needs a display (./test.sh provides one)";
    // No --to and no key: only the sequencer's end rule can stop this run.
    TanveloProcess p = startTanvelo("whole", {"--capture", "frames", "--fps", "1", "--size", SMALL});
    ASSERT_EQ(waitForTanvelo(p, 240000), 0) << p.err();
    EXPECT_EQ(p.log().find("GL ERROR"), std::string::npos) << p.log();
    // It ends with the music, one frame per second of it.
    ASSERT_EQ(writeMusicSpanWav(MUSIC.c_str(), 0.0, -1.0, "music.wav"), 1);
    double musicSeconds = wavFrames("music.wav") / 44100.0;
    int frames = frameFiles(p.file("frames"));
    EXPECT_NEAR(frames, musicSeconds, 10.0);
    EXPECT_NE(p.log().find("Captured " + std::to_string(frames) + " frames"), std::string::npos) << p.log();
    EXPECT_EQ(wavFrames(p.file("frames/audio.wav")), frames * 44100LL);
}
