// Mesh text parsing, normal welding (grid against the plain pairwise walk), tangents and
// vertex animation, on generated meshes of production size.
#include <benchmark/benchmark.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_gl.h"
#include "assets/mesh.h"                 // Required for: Mesh, MeshVertex, computeMeshNormals, freeMesh, ...
#include "assets/mesh_processing.h"      // Required for: Mesh, weldMeshNormals, generateMeshTangents
#include "tests/assets/weld_reference.h" // Required for: weldMeshNormalsPairwise

namespace {

// A sphere cut into quads, each quad with its own four vertices as exporters write
// flat-shaded meshes: every position is shared by up to four vertices.
struct QuadSphere {
    Mesh mesh = {};
    explicit QuadSphere(uint32_t quads, uint32_t frames = 1)
    {
        // The count is rounded down to a square grid: 12544 gives 112 rows of 112 quads, 50176
        // vertices and 25088 triangles.
        uint32_t side = (uint32_t)std::sqrt((double)quads);
        mesh.vertexCount = side * side * 4;
        mesh.triangleCount = side * side * 2;
        mesh.frameCount = frames;
        // One block of vertices more than there are frames, zeroed by calloc. The loop below fills
        // only the first `frames` blocks.
        mesh.vertices =
            static_cast<MeshVertex*>(std::calloc((std::size_t)(frames + 1) * mesh.vertexCount, sizeof(MeshVertex)));
        mesh.indices = static_cast<uint16_t*>(std::malloc(mesh.triangleCount * 6));
        for (uint32_t f = 0; f < frames; ++f) {
            // Each frame is a larger sphere, from radius 1.0 in frame 0 to 3.3 in frame 23, so
            // blending two frames really moves the vertices.
            float radius = 1.0f + 0.1f * f;
            MeshVertex* v = mesh.vertices + (std::size_t)f * mesh.vertexCount;
            for (uint32_t i = 0; i < side; ++i)
                for (uint32_t j = 0; j < side; ++j)
                    for (uint32_t c = 0; c < 4; ++c) {
                        // Bit 0 of c steps to the next row and bit 1 to the next column. Corner 1
                        // of row 0 and corner 0 of row 1 get the same theta, which is how
                        // neighbouring quads come to share positions.
                        double theta = M_PI * (i + (c & 1)) / side;
                        double phi = 2 * M_PI * (j + (c >> 1)) / side;
                        MeshVertex& out = v[(i * side + j) * 4 + c];
                        out.position = {(float)(radius * std::sin(theta) * std::cos(phi)),
                                        (float)(radius * std::cos(theta)),
                                        (float)(radius * std::sin(theta) * std::sin(phi))};
                        out.u = (float)(j + (c >> 1)) / side;
                        out.v = (float)(i + (c & 1)) / side;
                        out.colour[0] = out.colour[1] = out.colour[2] = out.colour[3] = 1;
                    }
        }
        for (uint32_t q = 0; q < side * side; ++q) {
            // Two triangles over the diagonal from corner 1 to corner 2, wound the same way so
            // that their normals agree.
            const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
            // Indices are 16 bits wide, so a side of 128 is the limit: its last index is 65535,
            // and a larger sphere would wrap around to the wrong vertices.
            for (int k = 0; k < 6; ++k)
                mesh.indices[q * 6 + k] = (uint16_t)(q * 4 + quad[k]);
        }
        // Needs both the positions and the indices, so it comes last.
        computeMeshNormals(&mesh);
    }
    // The struct owns the arrays through plain pointers, so a copy would free them a second time.
    ~QuadSphere() { freeMesh(&mesh); }
};

// The text of a BAF1 file in the exporter's layout: one record per line, six decimals.
std::string meshText(uint32_t vertexCount, uint32_t triangleCount, uint32_t frames)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-20, 20), texture(0, 1);
    std::string text = "BAF1\n" + std::to_string(vertexCount) + " " + std::to_string(triangleCount) + " " +
                       std::to_string(frames) + "\n0.000000 0.000000 0.000000\n";
    char line[160];
    for (uint32_t f = 0; f < frames; ++f)
        for (uint32_t v = 0; v < vertexCount; ++v) {
            std::snprintf(line, sizeof line, "%u %f %f %f %f %f\n", v, coordinate(rng), coordinate(rng),
                          coordinate(rng), texture(rng), texture(rng));
            text += line;
        }
    for (uint32_t t = 0; t < triangleCount; ++t) {
        // The remainder keeps each corner below vertexCount, which must not be 0.
        std::snprintf(line, sizeof line, "%u %u %u %u\n", t, (unsigned)(rng() % vertexCount),
                      (unsigned)(rng() % vertexCount), (unsigned)(rng() % vertexCount));
        text += line;
    }
    return text;
}

void BM_ParseMeshText(benchmark::State& state)
{
    // Built before the clock starts: 160000 vertex lines and 30000 triangle lines.
    const std::string text = meshText(20000, 30000, 8);
    for (auto _ : state) {
        MeshData data;
        if (!parseMeshText(&data, text.data(), text.size(), "bench.baf"))
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(data.vertices);
        // The parser leaves both arrays to its caller, so each round frees its own.
        std::free(data.vertices);
        std::free(data.indices);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_ParseMeshText)->Unit(benchmark::kMillisecond);

// 12 500 quads: a 50 000-vertex frame.
void BM_WeldGrid(benchmark::State& state)
{
    QuadSphere sphere(12544);
    for (auto _ : state) {
        // Sets the normals afresh, as a second round would otherwise start from welded ones. Its
        // cost is part of the measured time, here and in the pairwise benchmark.
        computeMeshNormals(&sphere.mesh);
        weldMeshNormals(&sphere.mesh, 0.01f);
    }
    state.counters["vertices"] = sphere.mesh.vertexCount;
}
BENCHMARK(BM_WeldGrid)->Unit(benchmark::kMillisecond);

void BM_WeldPairwise(benchmark::State& state)
{
    QuadSphere sphere(12544);
    for (auto _ : state) {
        computeMeshNormals(&sphere.mesh);
        weldMeshNormalsPairwise(&sphere.mesh, 0.01f);
    }
    state.counters["vertices"] = sphere.mesh.vertexCount;
}
// A single round, as 50176 vertices make about 1.26 billion pairs.
BENCHMARK(BM_WeldPairwise)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GenerateMeshTangents(benchmark::State& state)
{
    // The constructor has computed the normals already, so the loop times the tangents alone.
    QuadSphere sphere(12544);
    for (auto _ : state)
        generateMeshTangents(&sphere.mesh);
    state.SetItemsProcessed((int64_t)state.iterations() * sphere.mesh.vertexCount);
}
BENCHMARK(BM_GenerateMeshTangents)->Unit(benchmark::kMillisecond);

bool ensureGlContext()
{
    return benchGlContext(64, 64) != nullptr;
}

// The whole load of the production's largest mesh file: read, parse, normals, upload.
void BM_LoadMeshFile(benchmark::State& state)
{
    const std::string path = std::string(TEST_DATA_DIR) + "/Casual17_B_0.baf";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        state.SkipWithError("no generated data: build the data target first");
        return;
    }
    // The file is opened here only to learn that it exists and how long it is; loadMesh gets the
    // path.
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    if (!ensureGlContext()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    for (auto _ : state) {
        Mesh mesh = {};
        if (!loadMesh(&mesh, path.c_str()))
            state.SkipWithError("load failed");
        mesh.program = -1;
        freeMesh(&mesh);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * size);
}
BENCHMARK(BM_LoadMeshFile)->Unit(benchmark::kMillisecond);

// Blending alone (no buffer), then with the upload the sequencer pays every frame.
void BM_AnimateMesh(benchmark::State& state)
{
    const bool upload = state.range(0) != 0;
    if (upload && !ensureGlContext()) {
        state.SkipWithError("no GL context (run under xvfb-run)");
        return;
    }
    QuadSphere dancer(2500, 24);
    // Writes two names from vertexBuffer on, so the second lands in the field after it; the two
    // must stay side by side in Mesh. Without upload vertexBuffer stays 0.
    if (upload)
        glGenBuffers(2, &dancer.mesh.vertexBuffer);
    float t = 0;
    for (auto _ : state) {
        animateMesh(&dancer.mesh, t);
        // The step falls between whole frames, and t wraps to stay below 24: 23.68 + 0.37 = 24.05
        // becomes 0.05.
        t += 0.37f;
        if (t >= 24)
            t -= 24;
    }
    // The clock has stopped by now; this drains the queued uploads so that they don't slow the
    // next benchmark.
    if (upload)
        glFinish();
    state.SetItemsProcessed((int64_t)state.iterations() * dancer.mesh.vertexCount);
}
BENCHMARK(BM_AnimateMesh)->Arg(0)->Arg(1)->ArgNames({"upload"})->Unit(benchmark::kMicrosecond);

}
