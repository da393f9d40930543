// Mipmap chains of the production's texture sizes: built on the CPU and uploaded, against the
// driver's glGenerateMipmap of the same level 0. The driver's first call for a kind of size
// compiles its blit program; the FirstUse rows time that call alone, in a fresh process.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "assets/mipmaps.h" // Required for: uploadMipmapChain, buildMipmapChain
#include "bench/bench_gl.h"

namespace {

std::vector<uint8_t> noise(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    unsigned seed = 7;
    for (uint8_t& p : pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = uint8_t(seed >> 24);
    }
    return pixels;
}

GLuint levelZero(const std::vector<uint8_t>& pixels, int width, int height)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return name;
}

// Level 0 upload and the chain, one texture per iteration, finished before the clock stops.
void chainOnGl(benchmark::State& state, bool driver)
{
    if (!benchGlContext(64, 64)) {
        state.SkipWithError("no GL context");
        return;
    }
    int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint8_t> pixels = noise(width, height);
    for (auto _ : state) {
        GLuint name = levelZero(pixels, width, height);
        if (driver)
            glGenerateMipmap(GL_TEXTURE_2D);
        else
            uploadMipmapChain(pixels.data(), width, height);
        glFinish();
        state.PauseTiming();
        glDeleteTextures(1, &name);
        glFinish();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_DriverMipmapsFirstUse(benchmark::State& state)
{
    chainOnGl(state, true);
}
void BM_DriverMipmaps(benchmark::State& state)
{
    chainOnGl(state, true);
}
void BM_CpuMipmapsUploaded(benchmark::State& state)
{
    chainOnGl(state, false);
}

void BM_BuildMipmapChain(benchmark::State& state)
{
    int width = int(state.range(0)), height = int(state.range(1));
    std::vector<uint8_t> pixels = noise(width, height);
    for (auto _ : state) {
        uint8_t* chain = buildMipmapChain(pixels.data(), width, height);
        benchmark::DoNotOptimize(chain);
        std::free(chain);
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

// Square, then both sides not powers of two: each is a program of its own for the driver.
BENCHMARK(BM_DriverMipmapsFirstUse)
    ->Args({1024, 1024})
    ->Args({1280, 720})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriverMipmaps)->Args({1024, 1024})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuMipmapsUploaded)->Args({1024, 1024})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMipmapChain)->Args({1024, 1024})->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace
