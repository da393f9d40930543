// CPU-side cost of drawing one small mesh: bindMesh (matrices, textures, queued uniforms)
// and the indexed draw, on a hidden window's context.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>

#include "bench/bench_gl.h"
#include "assets/mesh.h"     // Required for: Mesh, loadMesh
#include "assets/shader.h"   // Required for: loadShaderProgram
#include "render/camera.h"   // Required for: Camera, currentCamera
#include "render/material.h" // Required for: Mesh, setMeshPosition, queueUniformVec4, drawMesh

namespace {

const char* VERTEX_SOURCE =
    "attribute vec3 vpos;\nattribute vec2 vUV;\nuniform mat4 matM, matP, matN;\nvarying vec2 uv;\n"
    "void main() { uv = vUV; gl_Position = matP * matM * matN * vec4(vpos, 1.0); }\n";
const char* FRAGMENT_SOURCE =
    "precision mediump float;\nuniform sampler2D tex0, tex1;\nuniform vec4 tint;\nuniform vec2 iResolution;\nvarying vec2 uv;\n"
    "void main() { gl_FragColor = tint * texture2D(tex0, uv) * texture2D(tex1, uv) + vec4(iResolution, 0.0, 0.0); }\n";

struct Scene {
    bool ready = false;
    Mesh mesh{};
    Camera camera{};
};

Scene& scene()
{
    static Scene s;
    if (s.ready)
        return s;
    if (!benchGlContext(320, 180))
        return s;

    FILE* f = std::fopen("/tmp/tanvelo-drawing-bench.bof", "w");
    std::fputs("BOF1 4 2 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n3 1 -1 0 1 0\n0 0 1 2\n1 2 3 0\n", f);
    std::fclose(f);
    loadMesh(&s.mesh, "/tmp/tanvelo-drawing-bench.bof");
    std::remove("/tmp/tanvelo-drawing-bench.bof");
    s.mesh.program = loadShaderProgram(VERTEX_SOURCE, FRAGMENT_SOURCE, 1);
    GLuint textures[2];
    glGenTextures(2, textures);
    unsigned char pixel[4] = {255, 255, 255, 255};
    for (GLuint t : textures) {
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    s.mesh.textures[0] = (Texture)textures[0];
    s.mesh.textures[1] = (Texture)textures[1];
    s.camera = Camera{{0, 0, -5}, 0.1f, 0.2f, 0.0f, 70.0f, 0.1f, 500.0f, 0.5625f, {}, {}, {}, 1};
    currentCamera = &s.camera;
    s.ready = true;
    return s;
}

// The mesh moves every call, so its matrices are rebuilt each time (the scenes' usual case).
void BM_DrawMeshMoving(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    const float tint[4] = {1, 1, 1, 1};
    float x = 0;
    for (auto _ : state) {
        setMeshPosition(&s.mesh, x, 0.0f, 0.0f);
        x = x > 1.0f ? 0.0f : x + 0.001f;
        queueUniformVec4("tint", tint);
        drawMesh(&s.mesh);
    }
    glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawMeshMoving);

// Nothing changed since the last binding: no matrix is rebuilt.
void BM_DrawMeshStill(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state)
        drawMesh(&s.mesh);
    glFinish();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawMeshStill);

} // namespace
