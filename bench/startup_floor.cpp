// The true floor under the player's start-up: only the work no player of this production can
// skip, with the player's own code for each piece of it. The same window and GL context at
// 1280x720 with the same fixed state and default program; the asset table loaded (shaders
// compiled and linked, meshes and textures read, decoded and uploaded) with the processing
// step the first frame draws with; the sync tracks; the first production frame drawn and
// finished. Left out: the log header and banner, the progress bar's presents, the read-ahead
// worker, the post chain (the production's frames never use it), the warm-up and the music.
// Prints "floor_<step> <ms>" lines from process start; stop it when it has printed.
#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "app/window.h"           // Required for: demoWindow, setFixedGlState
#include "assets/asset_loader.h"  // Required for: loadAssets
#include "assets/descriptor.h"    // Required for: currentDescriptor, demoDescriptor, currentAssetTable, assetTable
#include "assets/shader.h"        // Required for: compileDefaultShader
#include "base/clock.h"           // Required for: currentNanoseconds
#include "base/demo_clock.h"      // Required for: setDemoTime
#include "base/window_size.h"     // Required for: windowWidth, windowHeight
#include "demo/asset_table.h"     // Required for: compileDefaultShader
#include "demo/sequencer.h"       // Required for: runDemoFrame
#include "post/compositor.h"      // Required for: postWidth, postHeight
#include "render/camera.h"        // Required for: setCameraStartValues
#include "timeline/sync_tracks.h" // Required for: createSyncDevice, evaluateSyncTracks

int main()
{
    uint64_t start = currentNanoseconds();
    auto since = [&](const char* step) {
        std::printf("floor_%s %.3f\n", step, (double)(currentNanoseconds() - start) / 1e6);
    };
    if (!glfwInit())
        return 1;
    windowWidth = 1280;
    windowHeight = 720;
    glfwWindowHint(GLFW_DEPTH_BITS, 32);
    demoWindow = glfwCreateWindow(windowWidth, windowHeight, "TANVELO Engine V.0.1", nullptr, nullptr);
    if (!demoWindow)
        return 1;
    glfwMakeContextCurrent(demoWindow);
    glewExperimental = GL_TRUE;
    glewInit();
    setFixedGlState();
    compileDefaultShader();
    setCameraStartValues(windowWidth, windowHeight);
    since("window");

    currentDescriptor = &demoDescriptor;
    currentAssetTable = assetTable;
    loadAssets(ASSET_ALL);
    since("assets");

    createSyncDevice();
    postWidth = windowWidth;
    postHeight = windowHeight;
    setDemoTime(0.0f);
    evaluateSyncTracks();
    runDemoFrame();
    glFinish();
    since("total");
    std::fflush(stdout);
    glfwSwapBuffers(demoWindow);
    glfwTerminate();
    return 0;
}
