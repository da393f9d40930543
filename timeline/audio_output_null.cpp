// The null output: a thread that asks the mixer for a block at a time at the pace the blocks
// would play, and drops them. No sound system is touched.
#include "timeline/audio_output.h"

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

constexpr int NULL_BLOCK_FRAMES = 1024;

static struct {
    std::thread thread;
    std::atomic<int> running;
    std::atomic<int64_t> frames;
    AudioFill fill;
    int rate;
} nullOutput;

static void playIntoNothing()
{
    float block[NULL_BLOCK_FRAMES * 2];
    auto blockTime = std::chrono::nanoseconds((int64_t)NULL_BLOCK_FRAMES * 1000000000 / nullOutput.rate);
    auto next = std::chrono::steady_clock::now();
    while (nullOutput.running.load()) {
        // Counted first, so that whoever sees the mixer's state after this block sees it counted.
        nullOutput.frames += NULL_BLOCK_FRAMES;
        nullOutput.fill(block, NULL_BLOCK_FRAMES);
        next += blockTime;
        std::this_thread::sleep_until(next);
    }
}

static void prepareNull() {}

static void closeNull()
{
    nullOutput.running = 0;
    if (nullOutput.thread.joinable())
        nullOutput.thread.join();
}

static int openNull(int mixRate, AudioFill fill)
{
    closeNull();
    if (mixRate <= 0 || !fill)
        return 0;
    nullOutput.fill = fill;
    nullOutput.rate = mixRate;
    nullOutput.frames = 0;
    nullOutput.running = 1;
    try {
        nullOutput.thread = std::thread(playIntoNothing);
    } catch (const std::system_error&) {
        // Without a thread nothing would take the blocks: there is no output then.
        nullOutput.running = 0;
        return 0;
    }
    return 1;
}

const AudioOutputDriver NULL_AUDIO_OUTPUT = {prepareNull, openNull, closeNull};

int64_t nullAudioOutputFrames()
{
    return nullOutput.frames.load();
}
