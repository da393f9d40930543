// The data-processing step's mesh work on the production's own dancer (32 frames of 2065
// vertices), as start-up runs it: scaled by 5, then welded and given tangents.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_gl.h"
#include "assets/mesh.h"            // Required for: Mesh, MeshVertex, loadMesh
#include "assets/mesh_processing.h" // Required for: Mesh, scaleMesh, weldMeshNormals, generateMeshTangents

namespace {

bool ensureGlContext()
{
    return benchGlContext(64, 64) != nullptr;
}

struct Dancer {
    Mesh mesh = {};
    MeshVertex* loaded = nullptr; // the frames as loaded and scaled, restored before each run
    size_t bytes = 0;
    bool ok = false;
    Dancer()
    {
        const std::string path = std::string(TEST_DATA_DIR) + "/Casual17_B_0.baf";
        if (!ensureGlContext() || !loadMesh(&mesh, path.c_str()))
            return;
        scaleMesh(&mesh, 5.0f);
        bytes = (size_t)mesh.frameCount * mesh.vertexCount * sizeof(MeshVertex);
        loaded = static_cast<MeshVertex*>(std::malloc(bytes));
        std::memcpy(loaded, mesh.vertices, bytes);
        ok = true;
    }
    void restore() { std::memcpy(mesh.vertices, loaded, bytes); }
};

Dancer& dancer()
{
    static Dancer d;
    return d;
}

void BM_WeldDancer(benchmark::State& state)
{
    Dancer& d = dancer();
    if (!d.ok) {
        state.SkipWithError("no dancer: generate the data and run under xvfb-run");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        d.restore();
        state.ResumeTiming();
        weldMeshNormals(&d.mesh, 0.01f);
    }
    state.counters["vertices"] = (double)d.mesh.frameCount * d.mesh.vertexCount;
}
BENCHMARK(BM_WeldDancer)->Unit(benchmark::kMillisecond);

void BM_TangentsDancer(benchmark::State& state)
{
    Dancer& d = dancer();
    if (!d.ok) {
        state.SkipWithError("no dancer: generate the data and run under xvfb-run");
        return;
    }
    for (auto _ : state)
        generateMeshTangents(&d.mesh);
    state.counters["triangles"] = (double)d.mesh.frameCount * d.mesh.triangleCount;
}
BENCHMARK(BM_TangentsDancer)->Unit(benchmark::kMillisecond);

} // namespace
