// Timeline costs: evaluating the production's ten sync tracks for one frame, and the CPU share
// of one core that decoding and mixing the MP3 stream takes while it plays.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <lame/lame.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "assets/descriptor.h"    // Required for: DemoDescriptor, demoDescriptor, currentDescriptor
#include "demo/track_slots.h"     // Required for: TRACK_NAMES
#include "timeline/music.h"       // Required for: startMusic, musicPlayer, isMusicPlaying, releaseMusic, ...
#include "timeline/sync_tracks.h" // Required for: createSyncDevice, evaluateSyncTracksAt, trackValues, destroySyncDevice

namespace {

// The production's tracks and tempo, without its music and data callbacks.
DemoDescriptor benchDescriptor = [] {
    DemoDescriptor d = demoDescriptor;
    d.musicFile = nullptr;
    d.processData = nullptr;
    d.releaseData = nullptr;
    return d;
}();

// A scratch folder with ten tracks of keysPerTrack keys each, all four interpolations.
void writeBenchTracks(int keysPerTrack)
{
    char folder[] = "/tmp/tanvelo-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return;
    mkdir("data", 0755);
    for (const char* name : TRACK_NAMES) {
        std::string path = std::string("./data/sync_") + name + ".track";
        FILE* file = std::fopen(path.c_str(), "wb");
        int32_t count = keysPerTrack;
        std::fwrite(&count, 4, 1, file);
        for (int k = 0; k < keysPerTrack; ++k) {
            int32_t row = k * 4;
            float value = (float)std::sin(k * 0.1);
            int8_t interpolation = (int8_t)(k % 4);
            std::fwrite(&row, 4, 1, file);
            std::fwrite(&value, 4, 1, file);
            std::fwrite(&interpolation, 1, 1, file);
        }
        std::fclose(file);
    }
}

void BM_EvaluateTenTracks(benchmark::State& state)
{
    writeBenchTracks((int)state.range(0));
    currentDescriptor = &benchDescriptor;
    createSyncDevice();
    float seconds = 0.0f;
    for (auto _ : state) {
        evaluateSyncTracksAt(seconds);
        benchmark::DoNotOptimize(trackValues);
        seconds += 1.0f / 60.0f;
        if (seconds > 1500.0f)
            seconds = 0.0f;
    }
    destroySyncDevice();
}
BENCHMARK(BM_EvaluateTenTracks)->Arg(16)->Arg(256)->Arg(4096);

// LAME is loaded at run time so that only this benchmark needs it, and only when the
// production's own toune.mp3 has not been generated.
bool encodeMinuteMp3(const char* path)
{
    void* library = dlopen("libmp3lame.so.0", RTLD_NOW);
    if (!library)
        return false;
    auto init = (lame_t(*)())dlsym(library, "lame_init");
    auto setRate = (int (*)(lame_t, int))dlsym(library, "lame_set_in_samplerate");
    auto setChannels = (int (*)(lame_t, int))dlsym(library, "lame_set_num_channels");
    auto setBitrate = (int (*)(lame_t, int))dlsym(library, "lame_set_brate");
    auto initParams = (int (*)(lame_t))dlsym(library, "lame_init_params");
    auto encode = (int (*)(lame_t, const float*, const float*, int, unsigned char*, int))dlsym(
        library, "lame_encode_buffer_ieee_float");
    auto flush = (int (*)(lame_t, unsigned char*, int))dlsym(library, "lame_encode_flush");
    auto close = (int (*)(lame_t))dlsym(library, "lame_close");
    if (!init || !setRate || !setChannels || !setBitrate || !initParams || !encode || !flush || !close)
        return false;
    lame_t lame = init();
    setRate(lame, 44100);
    setChannels(lame, 2);
    setBitrate(lame, 192);
    initParams(lame);
    FILE* file = std::fopen(path, "wb");
    const int block = 44100;
    std::vector<float> left(block), right(block);
    std::vector<unsigned char> out(block * 2 + 7200);
    uint32_t noise = 1;
    for (int second = 0; second < 60; ++second) {
        // A chord with some noise, so the encoder has real work and the decoder too.
        for (int i = 0; i < block; ++i) {
            double t = (second * block + i) / 44100.0;
            noise = noise * 1664525u + 1013904223u;
            float n = ((noise >> 9) / 8388608.0f - 1.0f) * 0.05f;
            left[i] = (float)(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 331 * t)) + n;
            right[i] = (float)(0.3 * std::sin(2 * M_PI * 277 * t) + 0.2 * std::sin(2 * M_PI * 440 * t)) - n;
        }
        int size = encode(lame, left.data(), right.data(), block, out.data(), (int)out.size());
        std::fwrite(out.data(), 1, size, file);
    }
    int size = flush(lame, out.data(), (int)out.size());
    std::fwrite(out.data(), 1, size, file);
    std::fclose(file);
    close(lame);
    return true;
}

double processCpuSeconds()
{
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

// Plays the whole stream through SDL's disk driver into /dev/null as fast as it goes; the
// process's CPU time over the stream's length is the share of one core that real-time
// playback costs (the main thread only sleeps meanwhile).
void BM_Mp3DecodeAndMix(benchmark::State& state)
{
    std::string path = TEST_DATA_DIR "/toune.mp3";
    if (access(path.c_str(), R_OK) != 0) {
        path = "/tmp/tanvelo-bench-minute.mp3";
        if (access(path.c_str(), R_OK) != 0 && !encodeMinuteMp3(path.c_str())) {
            state.SkipWithError("no toune.mp3 in the data folder and no LAME to make one");
            return;
        }
    }
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    double share = 0.0, streamSeconds = 0.0;
    for (auto _ : state) {
        if (!startMusic(path.c_str())) {
            state.SkipWithError("the stream did not start");
            return;
        }
        streamSeconds = audioStreamLength(musicPlayer.stream) / 1000.0;
        double start = processCpuSeconds();
        while (isMusicPlaying())
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        double cpu = processCpuSeconds() - start;
        state.SetIterationTime(cpu);
        share = cpu / streamSeconds;
        releaseMusic();
    }
    shutdownMusic();
    state.counters["stream_s"] = streamSeconds;
    state.counters["core_percent"] = share * 100.0;
}
BENCHMARK(BM_Mp3DecodeAndMix)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
