// Mesh text (BOF1 / BAF1) through the parser that loadMesh runs on the file's bytes.
#include <cmath>
#include <cstdlib>

#include "assets/mesh.h" // Required for: MeshData, parseMeshText, MESH_MAX_VERTICES
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    MeshData mesh = {};
    if (!parseMeshText(&mesh, reinterpret_cast<const char*>(data), size, "fuzz.bof"))
        return 0;
    FUZZ_CHECK(mesh.frameCount >= 1);
    FUZZ_CHECK(mesh.vertexCount <= MESH_MAX_VERTICES);
    // Every index must name a vertex of one frame: the draw and the normals rely on it.
    for (size_t i = 0; i < size_t(mesh.triangleCount) * 3; ++i)
        FUZZ_CHECK(mesh.indices[i] < mesh.vertexCount);
    // Touch every slot, the spare one included, so a short allocation shows.
    size_t slots = size_t(mesh.frameCount + 1) * mesh.vertexCount;
    volatile float sum = 0.0f;
    for (size_t i = 0; i < slots; ++i)
        sum = sum + mesh.vertices[i].colour[3];
    std::free(mesh.vertices);
    std::free(mesh.indices);
    return 0;
}
