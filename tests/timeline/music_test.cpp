/*
 * Plays generated tones and modules through the music player and checks what reaches the output,
 * the position, the Z-effect queue and the spectrum. The output is chosen by environment variables
 * or audioUseOutput before startMusic: a dummy one for control tests, a disk file where the sound
 * itself is measured or the end should come quickly, and a null one that needs no sound system.
 * The player, the queue and the output are global, so MusicTest resets them around each test and
 * requires that no audio handle stays open. Playback goes on beside the test, which therefore
 * polls with a time limit or pauses before it looks at exact values.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio_fixtures.h"
#include "base/threads.h"
#include "support/gl_context.h"
#include "timeline/audio_output.h"
#include "timeline/music.h"
#include "timeline/sync_tracks.h"

namespace {

// Shared by useDiskOutput, which has SDL write it, and readCapture, which reads it back.
const char* const CAPTURE_FILE = "capture.raw";

// SDL looks at this variable when the sound system comes up, so it has to be set before the start
// it is meant for.
void useDummyOutput()
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The disk driver writes what was played to a file, faster than real time.
void useDiskOutput()
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", CAPTURE_FILE, 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
}

// Throws away events left from earlier playing, until the pop returns null.
void drainZxxQueue()
{
    while (popZxxEvent()) {
    }
}

// Polls until the condition holds; false after the time limit, which only a broken build
// should reach.
template <typename Condition>
bool waitFor(Condition condition, int limitMs = 20000)
{
    // The steady clock cannot jump, so a change of the system time neither shortens nor stretches
    // the limit.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // Gives up the processor for a moment between checks, so the polling does not starve
        // playback.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Waits until the music has played to its end; false after the time limit.
bool waitForEnd(int limitMs = 20000)
{
    // Music that is paused or not loaded counts as ended too, since isMusicPlaying is 0 for both.
    return waitFor([] { return !isMusicPlaying(); }, limitMs);
}

// The left channel of a recording and the range of frames in which something can be heard. Both
// bounds stay -1 when it is silent.
struct Capture {
    std::vector<float> left;
    int first = -1; // first and last frame above the silence threshold
    int last = -1;
};

Capture readCapture()
{
    Capture capture;
    std::string bytes = readWholeFile(CAPTURE_FILE);
    // A frame is two floats, 8 bytes. An incomplete frame at the end is dropped by the division.
    size_t frames = bytes.size() / (2 * sizeof(float));
    capture.left.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Copied bytewise, because a position inside a string's bytes is no float object to read
        // through.
        std::memcpy(&capture.left[i], bytes.data() + i * 2 * sizeof(float), sizeof(float));
        // Only the first and last loud frames are kept, so the quiet samples at each zero crossing
        // of a tone do no harm.
        if (std::fabs(capture.left[i]) > 0.02f) {
            if (capture.first < 0)
                capture.first = (int)i;
            capture.last = (int)i;
        }
    }
    return capture;
}

// Rising zero crossings per second over the middle half of the sound.
double measuredFrequency(const Capture& capture)
{
    // A quarter is cut from either end, which keeps fades and encoder edges out. A sound of 44100
    // frames is measured from 11025 to 33075.
    int length = capture.last - capture.first;
    int from = capture.first + length / 4;
    int to = capture.last - length / 4;
    int rising = 0, firstCrossing = -1, lastCrossing = -1;
    for (int i = from + 1; i < to; ++i) {
        if (capture.left[i - 1] < 0.0f && capture.left[i] >= 0.0f) {
            // The first crossing only opens the count, so rising is the number of whole periods
            // between the first and the last one.
            if (firstCrossing < 0)
                firstCrossing = i;
            else
                ++rising;
            lastCrossing = i;
        }
    }
    // Fewer than two crossings give no period, and the division below would be by zero.
    if (rising == 0)
        return 0.0;
    // At a mix rate of 44100, 200 periods over 20045 frames give about 440 Hz.
    return rising * (double)AUDIO_MIX_RATE / (lastCrossing - firstCrossing);
}

// Gives each test a stopped player, the dummy output, an empty event queue and a known row rate,
// whatever ran before it.
class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        shutdownMusic();
        useDummyOutput();
        drainZxxQueue();
        rowRate = 0.0078125f; // 1/128 row per millisecond: conversions come out exact
    }
    void TearDown() override
    {
        // The music is stopped before the output is changed, so nothing is still playing through
        // the one being replaced.
        shutdownMusic();
        audioUseOutput(nullptr);
        useDummyOutput();
        // Run after every test of this fixture, so a stream or module that was not closed is
        // reported where it was opened.
        EXPECT_EQ(audioOpenHandles(), 0);
    }
};

} // namespace

// The extension counts only in all small or all capital letters and only at the very end of the
// path. A dot in a directory name does not count, and null and empty paths give 0.
TEST(MusicFiles, StreamsAreRecognisedByExactExtension)
{
    struct Case {
        const char* path;
        int stream;
    } cases[] = {
        {"./data/toune.mp3", 1},
        {"./data/TOUNE.MP3", 1},
        {"toune.Mp3", 0},
        {"a.ogg", 1},
        {"a.OGG", 1},
        {"a.Ogg", 0},
        {"song.xm", 0},
        {"mp3", 0},
        {".mp3", 1},
        {"a.mp3.xm", 0},
        {"a.xm.mp3", 1},
        {"./dir.mp3/song", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isStreamFile(c.path), c.stream) << (c.path ? c.path : "null");
}

TEST(MusicFiles, ZxxQueueKeepsTheFirstTenInOrder)
{
    drainZxxQueue();
    EXPECT_EQ(popZxxEvent(), nullptr);
    // Eleven pushes for ten places: the last returns 0 and leaves the queued events untouched.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(pushZxxEvent({i, i * 10, 0, 0, i}), i < ZXX_QUEUE_SIZE ? 1 : 0) << i;
    for (int i = 0; i < ZXX_QUEUE_SIZE; ++i) {
        const ZxxEvent* event = popZxxEvent();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->parameter, i);
        EXPECT_EQ(event->row, i);
    }
    EXPECT_EQ(popZxxEvent(), nullptr);
    // The ring goes on across its end.
    for (int round = 0; round < 25; ++round) {
        // 25 rounds of two events pass through ten places, so the read and write positions wrap
        // several times while the queue never holds more than two.
        ASSERT_EQ(pushZxxEvent({round, 0, 0, 0, 0}), 1);
        ASSERT_EQ(pushZxxEvent({round + 100, 0, 0, 0, 0}), 1);
        EXPECT_EQ(popZxxEvent()->parameter, round);
        EXPECT_EQ(popZxxEvent()->parameter, round + 100);
    }
}

TEST_F(MusicTest, Mp3AndOggStreamsPlayOnceAtTheirPitch)
{
    struct Case {
        const char* path;
        std::string bytes;
    } cases[] = {
        {"tone.mp3", encodeMp3(44100, 2, 440.0, 1.0)},
        {"tone.MP3", encodeMp3(22050, 1, 440.0, 1.0)},
        {"tone.ogg", encodeOgg(44100, 2, 440.0, 1.0)},
        {"tone.OGG", encodeOgg(22050, 1, 440.0, 1.0)},
    };
    for (const Case& c : cases) {
        writeBytes(c.path, c.bytes);
        // Set again in each round, before the start that reads it.
        useDiskOutput();
        ASSERT_EQ(startMusic(c.path), 1) << c.path;
        EXPECT_NE(musicPlayer.stream, nullptr);
        EXPECT_EQ(musicPlayer.song, nullptr);
        EXPECT_TRUE(waitForEnd()) << c.path << " never ended";
        // Checked while the stream is still held: at its end the position is the full length in
        // rows.
        EXPECT_EQ(musicPosition(), musicMillisecondsToRows(audioStreamLength(musicPlayer.stream))) << c.path;
        // Stopping closes the output, so the capture is complete before it is read.
        shutdownMusic();

        Capture capture = readCapture();
        ASSERT_GE(capture.first, 0) << c.path << ": the capture is silent";
        double seconds = (capture.last - capture.first) / (double)AUDIO_MIX_RATE;
        EXPECT_NEAR(seconds, 1.0, 0.06) << c.path << ": played once, not looped";
        EXPECT_NEAR(measuredFrequency(capture), 440.0, 3.0) << c.path;
        // Removed so that the next round cannot measure this recording by mistake.
        std::remove(CAPTURE_FILE);
    }
}

TEST_F(MusicTest, StreamSeekPositionAndSteps)
{
    writeBytes("five.ogg", encodeOgg(44100, 2, 330.0, 5.0));
    ASSERT_EQ(startMusic("five.ogg"), 1);
    EXPECT_EQ(isMusicPlaying(), 1);
    // Paused, so that the positions checked below do not move on by themselves.
    EXPECT_EQ(pauseMusic(1), 1);
    EXPECT_EQ(isMusicPlaying(), 0);

    // 16 rows at 1/128 row per millisecond are 2048 ms, and the way back gives 16 again.
    EXPECT_EQ(musicRowsToMilliseconds(16), 2048);
    EXPECT_EQ(musicMillisecondsToRows(2048), 16);
    struct Step {
        int (*operation)();
        int position;
    };
    ASSERT_EQ(seekMusic(16), 1);
    EXPECT_EQ(audioStreamTime(musicPlayer.stream), 2048);
    EXPECT_EQ(musicPosition(), 16);
    // A step moves by 1000 ms, not by rows, and the position is cut to whole rows: 3048 / 128 is
    // 23.8 and reads 23, 1048 / 128 is 8.2 and reads 8.
    const Step steps[] = {
        {stepMusicForward, 23}, // 3048 ms
        {stepMusicBack, 16},    // 2048 ms
        {stepMusicBack, 8},     // 1048 ms
        {stepMusicBack, 0},     // 48 ms
        {stepMusicBack, 0},     // clamped at the start
    };
    for (const Step& step : steps) {
        EXPECT_EQ(step.operation(), 1);
        EXPECT_EQ(musicPosition(), step.position);
    }
    EXPECT_EQ(audioStreamTime(musicPlayer.stream), 0);

    // Past the end: clamped to the length, and nothing more plays.
    EXPECT_EQ(seekMusic(100000), 1);
    EXPECT_EQ(audioStreamTime(musicPlayer.stream), audioStreamLength(musicPlayer.stream));
    EXPECT_NEAR(audioStreamLength(musicPlayer.stream), 5000, 30);
    // Resuming at the very end must not start the stream over.
    pauseMusic(0);
    EXPECT_EQ(isMusicPlaying(), 0);

    // Back inside, resumed: the position moves on, and no faster than the clock (8 rows are
    // 1024 ms).
    auto resumed = std::chrono::steady_clock::now();
    ASSERT_EQ(seekMusic(8), 1);
    EXPECT_EQ(isMusicPlaying(), 1);
    EXPECT_TRUE(waitFor([] { return musicPosition() > 8; })) << "the position stays at the seek";
    // The time is taken before the position is read, so playback may have moved on slightly in
    // between; the two spare rows below, 256 ms, cover that and the mixing ahead.
    double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - resumed).count();
    EXPECT_LE(musicPosition(), 8 + 2 + (int)(elapsedMs / 128.0)) << "the output mixes a little ahead, not seconds";

    // Changed on the player itself and put back afterwards, since the fixture sets only the global
    // rowRate.
    float savedRate = musicPlayer.rowRate;
    musicPlayer.rowRate = 0.0f;
    EXPECT_EQ(seekMusic(8), 0) << "without a row rate there is no row position to seek to";
    EXPECT_EQ(musicRowsToMilliseconds(8), 0);
    musicPlayer.rowRate = savedRate;
}

TEST_F(MusicTest, TimeSeekInMillisecondsKeepsThePause)
{
    // With nothing loaded the time is -1, which keeps it apart from 0 at the start of a piece.
    EXPECT_EQ(musicTime(), -1);
    EXPECT_EQ(seekMusicTime(1000), 0) << "nothing held";
    writeBytes("three.ogg", encodeOgg(44100, 2, 330.0, 3.0));
    ASSERT_EQ(startMusic("three.ogg"), 1);
    ASSERT_EQ(pauseMusic(1), 1);
    // The time comes back exactly as asked, not rounded to a row. A negative one is clamped to 0.
    struct Case {
        int seek, time;
    } cases[] = {{1500, 1500}, {0, 0}, {-20, 0}, {2999, 2999}, {1234, 1234}};
    for (const Case& c : cases) {
        EXPECT_EQ(seekMusicTime(c.seek), 1) << c.seek;
        EXPECT_EQ(musicTime(), c.time) << c.seek;
        EXPECT_EQ(isMusicPlaying(), 0) << "a seek while paused stays paused";
    }
    pauseMusic(0);
    EXPECT_EQ(isMusicPlaying(), 1);
}

TEST_F(MusicTest, SecondStartReplacesTheFirstWithoutReopeningTheOutput)
{
    writeBytes("one.mp3", encodeMp3(44100, 2, 440.0, 2.0));
    writeBytes("two.ogg", encodeOgg(44100, 2, 550.0, 2.0));
    ASSERT_EQ(startMusic("one.mp3"), 1);
    // Remembered to show that the second start uses the output already running.
    int starts = audioOutputStartCount();
    AudioStream* first = musicPlayer.stream;
    ASSERT_EQ(startMusic("two.ogg"), 1);
    EXPECT_EQ(audioOutputStartCount(), starts);
    EXPECT_NE(musicPlayer.stream, nullptr);
    EXPECT_EQ(audioOpenHandles(), 1) << "the first stream was closed";
    EXPECT_EQ(isMusicPlaying(), 1);
    (void)first;
    // Lets go of the stream without a full shutdown. The position then reads -1, as nothing is
    // held.
    EXPECT_EQ(releaseMusic(), 1);
    EXPECT_EQ(musicPlayer.stream, nullptr);
    EXPECT_EQ(audioOpenHandles(), 0);
    EXPECT_EQ(isMusicPlaying(), 0);
    EXPECT_EQ(musicPosition(), -1);
}

TEST_F(MusicTest, BadFilesFailWithNothingHeld)
{
    std::string mp3 = encodeMp3(44100, 2, 440.0, 1.0);
    std::string ogg = encodeOgg(44100, 2, 440.0, 1.0);
    std::string noise(20000, '\0');
    // A fixed seed, so the same noise is tried in each run.
    unsigned state = 12345;
    for (char& byte : noise) {
        state = state * 1103515245u + 12345u;
        byte = (char)(state >> 16);
    }
    writeBytes("text.mp3", std::string(5000, 'x') + "not audio\n");
    writeBytes("text.ogg", "OggS but not really\n");
    writeBytes("noise.xm", noise);
    writeBytes("empty.mp3", "");
    // Sound MP3 data under a name that isStreamFile does not accept, so it is not opened as a
    // stream and must fail.
    writeBytes("toune.Mp3", mp3);
    struct Case {
        const char* path;
    } cases[] = {{"missing.mp3"}, {"missing.ogg"}, {"missing"},   {"text.mp3"}, {"text.ogg"},
                 {"noise.xm"},    {"empty.mp3"},   {"toune.Mp3"}, {"."},        {nullptr}};
    for (const Case& c : cases) {
        // Each kind of failure must look the same to the caller: 0 returned, neither song nor
        // stream set, and no handle left open.
        EXPECT_EQ(startMusic(c.path), 0) << (c.path ? c.path : "null");
        EXPECT_EQ(musicPlayer.song, nullptr);
        EXPECT_EQ(musicPlayer.stream, nullptr);
        EXPECT_EQ(audioOpenHandles(), 0);
    }

    // Damaged but partly readable streams play what they can and end.
    std::string corruptOgg = ogg;
    // Every seventh byte from a third to half of the file is inverted, which leaves the headers at
    // the start intact.
    for (size_t i = corruptOgg.size() / 3; i < corruptOgg.size() / 2; i += 7)
        corruptOgg[i] = (char)~corruptOgg[i];
    std::string corruptMp3 = mp3;
    for (size_t i = corruptMp3.size() / 3; i < corruptMp3.size() / 2; i += 5)
        corruptMp3[i] = (char)(i * 31);
    writeBytes("half.mp3", mp3.substr(0, mp3.size() / 2));
    writeBytes("half.ogg", ogg.substr(0, ogg.size() / 2));
    writeBytes("corrupt.ogg", corruptOgg);
    writeBytes("corrupt.mp3", corruptMp3);
    for (const char* path : {"half.mp3", "half.ogg", "corrupt.ogg", "corrupt.mp3"}) {
        useDiskOutput();
        // Refusing a damaged file is as good as playing it. What counts is that playing ends and
        // nothing stays open.
        if (startMusic(path)) {
            EXPECT_TRUE(waitForEnd()) << path;
        }
        shutdownMusic();
        std::remove(CAPTURE_FILE);
        EXPECT_EQ(audioOpenHandles(), 0);
    }
}

TEST_F(MusicTest, NoOutputDeviceMeansSilence)
{
    writeBytes("tone.mp3", encodeMp3(44100, 2, 440.0, 1.0));
    // The count covers the whole process, so the test compares with its value at this point.
    int starts = audioOutputStartCount();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(startMusic("tone.mp3"), 0);
    EXPECT_EQ(musicPlayer.soundStarted, 0);
    EXPECT_EQ(musicPlayer.stream, nullptr);
    EXPECT_EQ(audioOpenHandles(), 0);
    // A failed attempt does not count as a start.
    EXPECT_EQ(audioOutputStartCount(), starts);

    // The next start tries the output again.
    useDummyOutput();
    EXPECT_EQ(startMusic("tone.mp3"), 1);
    EXPECT_EQ(musicPlayer.soundStarted, 1);
    EXPECT_EQ(audioOutputStartCount(), starts + 1);
}

TEST_F(MusicTest, SoundSystemBroughtUpAheadServesTheStart)
{
    writeBytes("tone.mp3", encodeMp3(44100, 2, 440.0, 1.0));
    // The driver is set before the sound system comes up ahead and kept until the start, which
    // waits for that (SDL reads it on the other thread).
    // Without a thread to bring it up ahead, it comes up in place and the start is the same.
    struct Case {
        const char* driver;
        // Passed on as the number of thread starts to refuse, so 0 refuses none.
        int noThread;
        // Serves three checks: the result of startMusic, the rise of the start count, and whether
        // music plays.
        int started;
    } cases[] = {{"dummy", 0, 1}, {"no-such-driver", 0, 0}, {"dummy", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + (c.noThread ? ", no thread" : ""));
        shutdownMusic();
        int starts = audioOutputStartCount();
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        // Emptied so that the check below sees only what prepareMusicOutput logs.
        clearLog();
        refuseNextThreadStarts(c.noThread);
        prepareMusicOutput();
        // Searching backwards from position 0 can match only at the very start: 0 when the log
        // begins with this text, npos otherwise.
        EXPECT_EQ(readLog().rfind("No thread for bringing up the sound system (", 0),
                  c.noThread ? 0u : std::string::npos)
            << readLog();
        EXPECT_EQ(startMusic("tone.mp3"), c.started);
        EXPECT_EQ(audioOutputStartCount(), starts + c.started);
        EXPECT_EQ(isMusicPlaying(), c.started);
        // A failed attempt is not kept: the next start tries again.
        useDummyOutput();
        EXPECT_EQ(startMusic("tone.mp3"), 1);
    }

    // Brought up ahead and never started: stopping takes it down, and a later start tries anew.
    shutdownMusic();
    // Comes up with the dummy driver, which works. If the shutdown left it running, the start
    // below would succeed in spite of the missing driver.
    prepareMusicOutput();
    shutdownMusic();
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_EQ(startMusic("tone.mp3"), 0);
    EXPECT_EQ(audioOpenHandles(), 0);
    useDummyOutput();
}

// The null output needs no sound system (SDL is pointed at a driver that does not exist): the
// music plays through it to its end at the pace of its blocks, and the mixer sees its samples.
TEST_F(MusicTest, NullOutputPlaysWithoutASoundSystem)
{
    audioUseOutput(&NULL_AUDIO_OUTPUT);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The centre of bin 20, about 861.3 Hz, so the tone's energy gathers in one bin.
    const double hz = 20.0 * 44100.0 / 1024.0;
    writeBytes("null.ogg", encodeOgg(44100, 2, hz, 1.0, 0.5f));
    ASSERT_EQ(startMusic("null.ogg"), 1);
    // The tone's amplitude is 0.5 and its bin reads about that, so 0.3 is passed only once real
    // samples are analysed.
    EXPECT_TRUE(waitFor([] { return audioSpectrum()[20] > 0.3f; })) << "the tone reaches the mixer";
    EXPECT_TRUE(waitForEnd());
    EXPECT_GE(nullAudioOutputFrames(), 44100) << "a second of music took a second of blocks";
    EXPECT_EQ(audioStreamTime(musicPlayer.stream), audioStreamLength(musicPlayer.stream));
}

TEST_F(MusicTest, SpectrumShowsAPureToneInItsBin)
{
    // Bin 20 centre: 20 × 44100 / 1024 Hz.
    const double hz = 20.0 * 44100.0 / 1024.0;
    // Long enough that a stalled test thread still stops it inside the tone: after the end
    // the analysis would see silence.
    writeBytes("bin20.ogg", encodeOgg(44100, 2, hz, 8.0, 0.5f));
    ASSERT_EQ(startMusic("bin20.ogg"), 1);
    // A tenth of a second is four times the analysed window.
    ASSERT_TRUE(waitFor([] { return audioStreamTime(musicPlayer.stream) >= 100; })) << "nothing was played";
    ASSERT_EQ(isMusicPlaying(), 1);
    // Stopped first, so the spectrum does not change while the checks below compare its bins.
    shutdownMusic(); // the analysis keeps the last samples played

    const float* spectrum = audioSpectrum();
    int peak = 0;
    for (int bin = 1; bin < AUDIO_SPECTRUM_BINS; ++bin)
        if (spectrum[bin] > spectrum[peak])
            peak = bin;
    EXPECT_EQ(peak, 20);
    EXPECT_NEAR(spectrum[20], 0.5f, 0.08f) << "a sine of amplitude 0.5 reads about 0.5";

    // The expected value of the first band is the plain average of bins 0 to 9.
    float lowSum = 0.0f;
    for (int bin = 0; bin < 10; ++bin)
        lowSum += spectrum[bin];
    struct Band {
        // Limits in Hz. Bins are 44100 / 1024 = 43.07 Hz apart, so 100 to 120 falls between bin 2
        // at 86.1 and bin 3 at 129.2, while 860 to 903 takes in bin 20 at 861.3 but not bin 21 at
        // 904.4.
        int low, high;
        float expected;
    } bands[] = {
        {0, 430, lowSum / 10.0f},                                            // bins 0 to 9
        {100, 120, 0.0f},                                                    // no whole bin
        {860, 903, spectrum[20]},                                            // bin 20 alone
        {430, 430, 0.0f},         {900, 100, 0.0f}, {-500, 43, spectrum[0]}, // clamped to the first bin
    };
    for (const Band& band : bands)
        EXPECT_FLOAT_EQ(spectrumBand(band.low, band.high), band.expected) << band.low << "-" << band.high;
    EXPECT_LT(spectrumBand(4300, 8600), 0.01f);
    float top = 0.0f;
    // Bin 400 lies at 17227 Hz and is the first one above the 17200 asked for below.
    for (int bin = 400; bin < AUDIO_SPECTRUM_BINS; ++bin)
        top += spectrum[bin];
    EXPECT_FLOAT_EQ(spectrumBand(17200, 100000), top / (AUDIO_SPECTRUM_BINS - 400)) << "clamped to the last bin";
}

TEST_F(MusicTest, ModuleReportsZEffectsInPlayingOrder)
{
    // Orders 0, 1, 0; eleven Z effects in all, the last of which finds the queue full.
    const std::vector<ModuleEffect> effects = {
        {0, 0, 0, 0x10}, {0, 4, 1, 0x11}, {0, 10, 0, 0x12}, {0, 63, 0, 0x13},
        {1, 2, 0, 0x20}, {1, 2, 1, 0x21}, {1, 40, 1, 0x22},
    };
    // Order 0 gives four events, order 1 three and order 2, pattern 0 again, four more: eleven for
    // ten places.
    writeBytes("zxx.s3m", buildS3m({0, 1, 0}, 2, effects));
    struct Expected {
        int order, pattern, row, parameter;
    } expected[] = {
        {0, 0, 0, 0x10}, {0, 0, 4, 0x11},  {0, 0, 10, 0x12}, {0, 0, 63, 0x13}, {1, 1, 2, 0x20},
        {1, 1, 2, 0x21}, {1, 1, 40, 0x22}, {2, 0, 0, 0x10},  {2, 0, 4, 0x11},  {2, 0, 10, 0x12},
    };
    // Speed 1 at tempo 255 makes a row about 9.8 ms long.
    const double rowMs = 2500.0 / 255.0;

    useDiskOutput();
    ASSERT_EQ(startMusic("zxx.s3m"), 1);
    EXPECT_NE(musicPlayer.song, nullptr);
    EXPECT_EQ(musicPlayer.stream, nullptr);
    // The queue is not read while the music plays, which is what lets it fill up.
    ASSERT_TRUE(waitForEnd());
    for (const Expected& e : expected) {
        const ZxxEvent* event = popZxxEvent();
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->parameter, e.parameter);
        EXPECT_EQ(event->order, e.order);
        EXPECT_EQ(event->pattern, e.pattern);
        EXPECT_EQ(event->row, e.row);
        // Order 1, row 40 is row 104 of the song, due at about 1020 ms. One row and 3 ms either
        // way are allowed.
        EXPECT_NEAR(event->time, (e.order * 64 + e.row) * rowMs, rowMs + 3.0)
            << "order " << e.order << " row " << e.row;
    }
    EXPECT_EQ(popZxxEvent(), nullptr) << "the eleventh was dropped";
}

TEST_F(MusicTest, ModuleSeeksAndStepsByOrder)
{
    // Slow rows, so playback stays inside an order while the test looks.
    writeBytes("orders.s3m", buildS3m({0, 1, 0, 1}, 2, {}, 31, 125));
    // Rows last 31 x 2.5 / 125 = 0.62 s, so one order takes almost 40 s.
    ASSERT_EQ(startMusic("orders.s3m"), 1);
    EXPECT_EQ(isMusicPlaying(), 1);
    EXPECT_EQ(pauseMusic(1), 1);
    EXPECT_EQ(isMusicPlaying(), 0);
    EXPECT_EQ(musicPosition(), 0);
    struct Step {
        int (*operation)();
        int order;
    } steps[] = {
        {stepMusicForward, 1}, {stepMusicForward, 2}, {stepMusicForward, 3}, {stepMusicForward, 3}, {stepMusicBack, 2},
    };
    // Positions are order numbers for a module. A step beyond the last order stays there and still
    // returns 1.
    for (const Step& step : steps) {
        EXPECT_EQ(step.operation(), 1);
        EXPECT_EQ(musicPosition(), step.order);
    }
    EXPECT_EQ(seekMusic(0), 1);
    EXPECT_EQ(musicPosition(), 0);
    EXPECT_EQ(stepMusicBack(), 1);
    EXPECT_EQ(musicPosition(), 0);
    // Orders run from 0 to 3. A module refuses a position outside them, where a stream clamps to
    // its length.
    EXPECT_EQ(seekMusic(4), 0) << "past the last order";
    EXPECT_EQ(seekMusic(-1), 0);
    // The refused seeks must leave the module loaded, so it can still be resumed.
    EXPECT_EQ(pauseMusic(0), 1);
    EXPECT_EQ(isMusicPlaying(), 1);
}
