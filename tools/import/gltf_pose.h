// The model's geometry as the engine's meshes: one mesh per material over the chosen scene or
// node, triangles facing the way the engine culls, and the positions of every frame of the
// chosen animation (skins, morph targets and node motion sampled with the file's own
// interpolation) in the mesh files' coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <tiny_gltf.h> // Required for: tinygltf::Model

#include "import_options.h"

// The files' coordinates: x right, y up, z forward (the engine's loader negates z); texture
// v counts from the top of the picture, as glTF's does.
struct ImportMesh {
    int material;     // -1: glTF's default material
    std::string stem; // file name without extension
    uint32_t vertexCount = 0;
    std::vector<float> uv;         // 2 per vertex
    std::vector<uint32_t> indices; // 3 per triangle, clockwise seen from the front
    std::vector<float> positions;  // frameCount * vertexCount * 3
};

struct ImportModel {
    std::vector<ImportMesh> meshes;
    uint32_t frameCount = 1;
    int animated = 0; // 0: the model at rest, written as BOF1
    std::string animationName;
    double start = 0.0; // time of frame 0
};

// Mesh vertices: a primitive's vertices that its triangles use, in the accessor's order; a
// primitive without normals gets one vertex per triangle corner instead, so that the normals
// the engine computes come out flat as glTF asks. Primitives follow the node walk (scene
// roots in order, each node before its children) and then their order in the mesh.
int buildImportModel(const tinygltf::Model& model, const ImportOptions& options, const std::string& stem,
                     ImportModel& result);

// Frames a mesh may hold in all (vertex records over every frame), so that the engine's
// loader keeps them in memory: 4 Mi records of 60 bytes.
constexpr uint64_t IMPORT_MAX_VERTEX_RECORDS = (uint64_t)1 << 22;
