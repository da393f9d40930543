// Costs of a capture outside the rendering: writing one 1280 x 720 frame as PNG (items are
// pixels), decoding ten seconds of the production's music into a WAV file (items are seconds
// of music), and recording one frame time in the statistics.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture/capture_audio.h" // Required for: writeMusicSpanWav
#include "base/timing.h"           // Required for: resetFrameStats, recordFrameBegin
#include "capture/png_image.h"     // Required for: writePngImage

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// Smooth sky, hard edges and some noise, roughly what a frame of the city holds.
std::vector<unsigned char> frame()
{
    std::vector<unsigned char> rgb((size_t)WIDTH * HEIGHT * 3);
    unsigned seed = 1;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            seed = seed * 1664525u + 1013904223u;
            unsigned char* p = &rgb[((size_t)y * WIDTH + x) * 3];
            bool window = (x / 12 + y / 18) % 5 == 0;
            int noise = (int)(seed >> 28);
            p[0] = window ? 250 : (unsigned char)(y / 4 + noise);
            p[1] = window ? 200 : (unsigned char)(y / 5 + noise);
            p[2] = window ? 90 : (unsigned char)(x / 8);
        }
    return rgb;
}

std::string scratchFile(const char* name)
{
    return "/tmp/tanvelo-capture-bench-" + std::to_string(getpid()) + "-" + name;
}

void BM_WritePngFrame(benchmark::State& state)
{
    std::vector<unsigned char> rgb = frame();
    std::string path = scratchFile("frame.png");
    for (auto _ : state)
        benchmark::DoNotOptimize(writePngImage(path.c_str(), WIDTH, HEIGHT, rgb.data(), 1));
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
    std::remove(path.c_str());
}
BENCHMARK(BM_WritePngFrame)->Unit(benchmark::kMillisecond);

void BM_MusicSpanWav(benchmark::State& state)
{
    std::string path = scratchFile("audio.wav");
    for (auto _ : state)
        benchmark::DoNotOptimize(writeMusicSpanWav(TEST_DATA_DIR "/toune.mp3", 60.0, 10.0, path.c_str()));
    state.SetItemsProcessed(state.iterations() * 10);
    std::remove(path.c_str());
}
BENCHMARK(BM_MusicSpanWav)->Unit(benchmark::kMillisecond);

void BM_RecordFrameBegin(benchmark::State& state)
{
    resetFrameStats();
    uint64_t t = 1;
    for (auto _ : state)
        recordFrameBegin(t += 16667);
}
BENCHMARK(BM_RecordFrameBegin);

} // namespace
