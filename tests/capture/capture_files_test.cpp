// The pieces of a capture that work without a window: the capture clock, PNG files, the WAV
// file of a span of the music, and the ffmpeg process (played here by small shell scripts).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_audio.h"
#include "capture/png_image.h"
#include "capture/video_pipe.h"
#include "support/gl_context.h"

namespace {

const std::string MUSIC = TEST_DATA_DIR "/toune.mp3";

void writeText(const std::string& path, const std::string& text, mode_t mode = 0644)
{
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
    chmod(path.c_str(), mode);
}

struct Wav {
    int rate = 0, channels = 0, bits = 0;
    uint32_t riffSize = 0;
    std::vector<int16_t> samples;
};

uint32_t le(const std::string& b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= (uint32_t)(unsigned char)b[at + i] << (8 * i);
    return v;
}

// Our own writer's layout: one fmt chunk, then the data chunk.
Wav readWav(const std::string& path)
{
    Wav w;
    std::string b = readWholeFile(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") || b.compare(36, 4, "data"))
        return w;
    w.riffSize = le(b, 4, 4);
    w.channels = (int)le(b, 22, 2);
    w.rate = (int)le(b, 24, 4);
    w.bits = (int)le(b, 34, 2);
    uint32_t bytes = le(b, 40, 4);
    if (44 + (size_t)bytes != b.size())
        return Wav{};
    w.samples.resize(bytes / 2);
    std::memcpy(w.samples.data(), b.data() + 44, bytes);
    return w;
}

} // namespace

TEST(CaptureClock, FramesStepExactlyAndEndBeforeTo)
{
    struct Case {
        double from, to;
        int fps;
        int frames; // frames before the end
        float lastTime;
    } cases[] = {
        {40.0, 41.0, 4, 4, 40.75f},
        {0.1, 0.8, 10, 7, 0.7f}, // 0.1 + 7 / 10 is a hair below 0.8 in double
        {0.0, 1.0, 3, 3, (float)(2.0 / 3.0)},
        {10.0, 10.0005, 1000, 1, 10.0f},
        {10.0, 10.0000001, 1000, 1, 10.0f}, // shorter than a frame: still the frame at --from
        {0.0, 2.5, 2, 5, 2.0f},
        {151.0, 152.0, 1000, 1000, (float)(151.0 + 999.0 / 1000.0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + " at " + std::to_string(c.fps));
        CaptureSettings o;
        o.captureDir = "clock_frames";
        o.fps = c.fps;
        o.fromSeconds = c.from;
        o.toSeconds = c.to;
        o.width = 64;
        o.height = 36;
        ASSERT_EQ(prepareCapture(&o), 0);
        int frames = 0;
        while (!captureFrameIsPastEnd(frames) && frames < 100000)
            ++frames;
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(captureFrameTime(0), (float)c.from);
        EXPECT_EQ(captureFrameTime(frames - 1), c.lastTime);
    }
    // Without --to only the production's end (or Escape) stops the capture.
    CaptureSettings open;
    open.captureDir = "clock_frames";
    open.fps = 30;
    ASSERT_EQ(prepareCapture(&open), 0);
    EXPECT_FALSE(captureFrameIsPastEnd(1 << 30));
    captureRun.active = 0;
}

//----------------------------------------------------------------------------------
// PNG files
//----------------------------------------------------------------------------------

TEST(PngImage, WritesBottomUpOrTopDownAndReadsBack)
{
    const int w = 5, h = 3;
    std::vector<unsigned char> rows(w * h * 3);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = (unsigned char)(i * 37 + 11);
    ASSERT_EQ(writePngImage("top.png", w, h, rows.data(), 0), 1);
    ASSERT_EQ(writePngImage("bottom.png", w, h, rows.data(), 1), 1);

    int rw = 0, rh = 0;
    std::vector<unsigned char> top, bottom;
    ASSERT_EQ(readPngImage("top.png", &rw, &rh, &top), 1);
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(top, rows);
    ASSERT_EQ(readPngImage("bottom.png", &rw, &rh, &bottom), 1);
    for (int y = 0; y < h; ++y)
        EXPECT_EQ(0, std::memcmp(&bottom[y * w * 3], &rows[(h - 1 - y) * w * 3], w * 3)) << "row " << y;

    // The same pixels give the same bytes: nothing like a time stamp goes into the file.
    ASSERT_EQ(writePngImage("again.png", w, h, rows.data(), 0), 1);
    EXPECT_EQ(readWholeFile("again.png"), readWholeFile("top.png"));
}

TEST(PngImage, FailuresNameTheFile)
{
    unsigned char pixel[3] = {1, 2, 3};
    clearLog();
    EXPECT_EQ(writePngImage("no/such/folder/x.png", 1, 1, pixel, 0), 0);
    EXPECT_NE(readLog().find("ERROR: could not write no/such/folder/x.png"), std::string::npos) << readLog();

    writeText("fake.png", "not a picture");
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    clearLog();
    EXPECT_EQ(readPngImage("fake.png", &w, &h, &rgb), 0);
    EXPECT_NE(readLog().find("ERROR: could not read fake.png"), std::string::npos) << readLog();
    EXPECT_EQ(readPngImage("missing.png", &w, &h, &rgb), 0);
}

//----------------------------------------------------------------------------------
// The music of a span as WAV
//----------------------------------------------------------------------------------

TEST(MusicSpanWav, SpansAreSampleExactCutsOfTheMusic)
{
    ASSERT_EQ(writeMusicSpanWav(MUSIC.c_str(), 10.0, 2.0, "whole.wav"), 1);
    ASSERT_EQ(writeMusicSpanWav(MUSIC.c_str(), 10.5, 0.25, "part.wav"), 1);
    Wav whole = readWav("whole.wav"), part = readWav("part.wav");
    ASSERT_EQ(whole.rate, 44100);
    EXPECT_EQ(whole.channels, 2);
    EXPECT_EQ(whole.bits, 16);
    EXPECT_EQ(whole.riffSize, 36 + whole.samples.size() * 2);
    ASSERT_EQ(whole.samples.size(), 88200u * 2);
    ASSERT_EQ(part.samples.size(), 11025u * 2);

    // Music, not silence, and the later span is the same samples as the middle of the earlier.
    int loud = 0;
    for (int16_t s : part.samples)
        loud += std::abs(s) > 1000;
    EXPECT_GT(loud, 1000);
    size_t offset = 22050 * 2;
    size_t differing = 0;
    for (size_t i = 0; i < part.samples.size(); ++i)
        differing += std::abs(part.samples[i] - whole.samples[offset + i]) > 1;
    EXPECT_EQ(differing, 0u);
}

TEST(MusicSpanWav, PastTheEndAndWithoutMusicTheSpanIsSilence)
{
    struct Case {
        const char* music;
        double from, seconds;
        size_t frames;
        bool loudStart;
        const char* logged;
    } cases[] = {
        // The music is about 151 s long: the span runs over its end and is filled up.
        {MUSIC.c_str(), 150.0, 3.0, 132300, true, nullptr},
        {MUSIC.c_str(), 500.0, 1.0, 44100, false, nullptr},
        {nullptr, 0.0, 0.5, 22050, false, nullptr},
        {"no_such_music.mp3", 1.0, 0.1, 4410, false, "Could not decode no_such_music.mp3, span.wav gets silence\n"},
        // A negative length runs to the end of the music.
        {MUSIC.c_str(), 148.0, -1.0, 0, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.music ? c.music : "(none)") + " from " + std::to_string(c.from));
        clearLog();
        ASSERT_EQ(writeMusicSpanWav(c.music, c.from, c.seconds, "span.wav"), 1);
        EXPECT_EQ(readLog(), c.logged ? c.logged : "");
        Wav w = readWav("span.wav");
        ASSERT_EQ(w.channels, 2);
        EXPECT_EQ(w.rate, 44100);
        if (c.frames)
            EXPECT_EQ(w.samples.size(), c.frames * 2);
        else
            EXPECT_NEAR((double)w.samples.size() / 2, (151.09 - 0.025 - c.from) * 44100, 0.05 * 44100);
        size_t firstLoud = w.samples.size(), lastLoud = 0;
        for (size_t i = 0; i < w.samples.size(); ++i)
            if (std::abs(w.samples[i]) > 500) {
                firstLoud = std::min(firstLoud, i);
                lastLoud = i;
            }
        if (c.loudStart) {
            EXPECT_LT(firstLoud, 4410u * 2);
            if (c.seconds > 0) {
                EXPECT_LT(lastLoud, w.samples.size() - 44100 * 2) << "the second after the music is silence";
            }
        } else {
            EXPECT_EQ(firstLoud, w.samples.size());
        }
    }
}

TEST(MusicSpanWav, UnwritableFileIsLogged)
{
    clearLog();
    EXPECT_EQ(writeMusicSpanWav(MUSIC.c_str(), 0.0, 1.0, "no/folder/audio.wav"), 0);
    EXPECT_EQ(readLog(), "ERROR: could not write no/folder/audio.wav\n");
}

//----------------------------------------------------------------------------------
// The ffmpeg process
//----------------------------------------------------------------------------------

TEST(VideoPipe, FindsOnlyExecutableFilesOnPath)
{
    mkdir("a", 0755);
    mkdir("b", 0755);
    mkdir("c", 0755);
    mkdir("c/tool", 0755);                    // a folder of that name
    writeText("a/tool", "#!/bin/sh\n", 0644); // not executable
    writeText("b/tool", "#!/bin/sh\n", 0755);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string here = cwd;
    std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct Case {
        std::string path;
        std::string found;
    } cases[] = {
        {here + "/c:" + here + "/a:" + here + "/b", here + "/b/tool"},
        {here + "/a:" + here + "/c", ""},
        {"", ""}, // empty: the working folder only, where there is none yet
        {":" + here + "/b", here + "/b/tool"},
    };
    for (const Case& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(findOnPath("tool"), c.found) << c.path;
    }
    // An empty entry is the working folder.
    writeText("tool", "#!/bin/sh\n", 0755);
    setenv("PATH", ("/nonexistent::" + here + "/b").c_str(), 1);
    EXPECT_EQ(findOnPath("tool"), "./tool");
    setenv("PATH", saved.c_str(), 1);
}

TEST(VideoPipe, FileNamesReachFfmpegAsSingleArgumentsAndFramesThroughItsInput)
{
    // A stand-in for ffmpeg that records its arguments, one per line, what it was fed, and the
    // music it reads from its descriptor 3.
    writeText("fake_ffmpeg",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
              "cat /dev/fd/3 > music.txt\ncat > input.raw\n",
              0755);
    // The music file is open and already removed from its folder.
    writeText("music file.wav", "RIFF music", 0644);
    int music = open("music file.wav", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(music, 0);
    unlink("music file.wav");
    const char* name = "my video; rm -rf x $(touch pwned) 'q'.mp4";
    ASSERT_EQ(startVideoPipe("./fake_ffmpeg", name, 4, 2, 25, music), 1);
    close(music);
    unsigned char frame[4 * 2 * 3];
    for (int i = 0; i < 3; ++i) {
        std::memset(frame, 'a' + i, sizeof frame);
        ASSERT_EQ(writeVideoFrame(frame, sizeof frame), 1);
    }
    EXPECT_EQ(finishVideoPipe(), 1);
    EXPECT_EQ(readWholeFile("input.raw"), std::string(24, 'a') + std::string(24, 'b') + std::string(24, 'c'));
    struct stat info;
    EXPECT_NE(stat("pwned", &info), 0) << "the name was run as a command";

    std::string args = readWholeFile("args.txt");
    for (const char* expected : {"-f\nrawvideo\n-pix_fmt\nrgb24\n-video_size\n4x2\n-framerate\n25\n-i\npipe:0\n",
                                 "-i\nfile:/dev/fd/3\n", "-vf\nvflip\n", "-shortest\n"})
        EXPECT_NE(args.find(expected), std::string::npos) << expected << " in\n" << args;
    EXPECT_EQ(args.substr(args.size() - std::strlen(name) - 6), std::string("file:") + name + "\n");
    EXPECT_EQ(readWholeFile("music.txt"), "RIFF music");
}

TEST(VideoPipe, FfmpegFailuresAreReportedNotFatal)
{
    // Exits at once with an error: frames meet a closed pipe (no SIGPIPE), the exit is logged.
    writeText("failing_ffmpeg", "#!/bin/sh\nexit 3\n", 0755);
    ASSERT_EQ(startVideoPipe("./failing_ffmpeg", "v.mp4", 64, 64, 30, -1), 1);
    std::vector<unsigned char> frame(64 * 64 * 3, 7);
    clearLog();
    int accepted = 1;
    for (int i = 0; i < 100 && accepted; ++i)
        accepted = writeVideoFrame(frame.data(), frame.size());
    EXPECT_EQ(accepted, 0);
    EXPECT_NE(readLog().find("ERROR: ffmpeg stopped taking frames"), std::string::npos) << readLog();
    clearLog();
    EXPECT_EQ(finishVideoPipe(), 0);
    EXPECT_EQ(readLog(), "ERROR: ffmpeg ended with exit code 3\n");

    // A program that cannot be run at all.
    ASSERT_EQ(startVideoPipe("./no_such_ffmpeg", "v.mp4", 2, 2, 30, -1), 1);
    clearLog();
    EXPECT_EQ(finishVideoPipe(), 0);
    EXPECT_EQ(readLog(), "ERROR: ffmpeg ended with exit code 127\n");
}
