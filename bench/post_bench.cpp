// GPU-side cost of the post-processing paths on the current GL driver: each iteration is
// bracketed by glFinish, so the time covers the GL work and not only its submission.
// Run under a display, e.g. xvfb-run -a -s "-screen 0 1920x1080x24" ./post_bench
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>

#include "bench/bench_gl.h"
#include "demo/asset_table.h" // Required for: loadShaderProgram, Texture
#include "post/compositor.h"  // Required for: srgbShader, firstPassTarget, secondPassTarget, sceneTarget, ...
#include "post/post_chain.h"  // Required for: initPostProcessing, bloomPass
#include "post/render_targets.h" // Required for: MAX_RENDER_TARGETS, releaseRenderTarget, releaseAllEnvironmentMaps, createRenderTarget, ...
#include "render/material.h" // Required for: BLEND_OPAQUE
#include "render/overlay.h"  // Required for: drawFullScreenOverlay

namespace {

bool contextReady = false;

bool ensureContext()
{
    if (contextReady)
        return true;
    if (!benchGlContext(1280, 720))
        return false;
    contextReady = true;
    // The production's sRGB program when the generated data is there, else a plain copy.
    srgbShader = 0;
    if (FILE* f = std::fopen(TEST_DATA_DIR "/sRGB.frag", "rb")) {
        std::fclose(f);
        srgbShader = loadShaderProgram(TEST_DATA_DIR "/post_uv.vert", TEST_DATA_DIR "/sRGB.frag", 0);
        if (srgbShader <= 0)
            srgbShader = 0;
    }
    return true;
}

void preparePass(int) {}

void clearScene(void*, int)
{
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// One untimed run first: the driver compiles its shader variants on first use.
template <typename Work>
void timeWithFinish(benchmark::State& state, Work work)
{
    work();
    for (auto _ : state) {
        glFinish();
        auto start = std::chrono::steady_clock::now();
        work();
        glFinish();
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void resetPool()
{
    for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
        releaseRenderTarget(i);
    releaseAllEnvironmentMaps();
}

void BM_RenderScene(benchmark::State& state)
{
    if (!ensureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    int w = (int)state.range(0), h = (int)state.range(1);
    resetPool();
    // The compositor's targets as the data-processing step makes them for a w x h window.
    firstPassTarget = createRenderTarget(w / 4, h / 4, 1, 1);
    secondPassTarget = createRenderTarget(w / 2, h / 2, 1, 1);
    sceneTarget = createRenderTarget(w, h, 1, 1);
    envMapFirst = createEnvironmentMap();
    envMapSecond = createEnvironmentMap();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, w, h);
    Vec3 point{0, 0, 0};
    timeWithFinish(state, [&] { renderScene(preparePass, clearScene, &point); });
}
BENCHMARK(BM_RenderScene)->Args({640, 360})->Args({1280, 720})->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BloomPass(benchmark::State& state)
{
    if (!ensureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    resetPool();
    int source = createRenderTarget(1280, 720, 0, 0);
    bindRenderTarget(source);
    glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unbindRenderTarget(source);
    int destination = createRenderTarget(1280, 720, 0, 0);
    initPostProcessing(1280, 720);
    timeWithFinish(state, [&] { bloomPass(source, destination, 1.0f); });
}
BENCHMARK(BM_BloomPass)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrawOverlay(benchmark::State& state)
{
    if (!ensureContext()) {
        state.SkipWithError("no GL context");
        return;
    }
    resetPool();
    int target = createRenderTarget(1280, 720, 0, 0);
    const Texture texture[1] = {renderTargetTexture(target)};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 1280, 720);
    timeWithFinish(state, [&] { drawFullScreenOverlay(texture, 1, BLEND_OPAQUE, -1); });
}
BENCHMARK(BM_DrawOverlay)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
