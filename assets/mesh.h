// Meshes: the engine's only drawable. Reads the text mesh files BOF1 (static) and BAF1
// (vertex-animated) into a record with a GL vertex and index buffer, and shows animation
// frames by blending two stored frames into a spare slot. Needs math3d, shaders, textures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/shader.h"
#include "assets/texture.h"
#include "base/math3d.h" // Required for: Vec3, Mat4

constexpr int MESH_TEXTURE_SLOTS = 5;
constexpr int MESH_MAX_ATTRIBUTES = 16;
constexpr uint32_t MESH_MAX_VERTICES = 65536; // 16-bit indices
constexpr int MESH_VERTEX_STRIDE = 60;

// 15 floats, interleaved in the vertex buffer.
struct MeshVertex {
    Vec3 position;   // vpos (0)
    float u, v;      // vUV (1); v as stored is 1 - v of the file
    Vec3 normal;     // vnrm (2)
    Vec3 tangent;    // vtan (3); zero until generateMeshTangents
    float colour[4]; // vcol (4)
};
static_assert(sizeof(MeshVertex) == MESH_VERTEX_STRIDE);

struct Mesh {
    uint32_t vertexCount; // per frame
    uint32_t triangleCount;
    uint32_t frameCount; // stored frames; 1 for BOF1
    // (frameCount + 1) * vertexCount: vertex v of frame f at f * vertexCount + v. The last
    // slot, index frameCount, is the spare written only by animateMesh.
    MeshVertex* vertices;
    uint16_t* indices; // 3 per triangle, shared by every frame
    Vec3 position;     // z enters the model matrix negated
    float heading, pitch, bank;
    Texture textures[MESH_TEXTURE_SLOTS]; // -1: empty slot
    int currentFrame;                     // slot shown by the vertex buffer
    float frameTime;
    MeshVertex boundsCorners[8]; // corners of frame 0's box; only positions written
    Mat4 translationMatrix;
    Mat4 rotationMatrix;
    Mat4 modelMatrix;
    int dirty; // set by whoever changes position or angles
    unsigned int vertexBuffer;
    unsigned int indexBuffer; // follows vertexBuffer: both go in one glDeleteBuffers call
    int attributeCount;
    int attributeIndex[MESH_MAX_ATTRIBUTES];
    int attributeSize[MESH_MAX_ATTRIBUTES];
    int attributeOffset[MESH_MAX_ATTRIBUTES];
    ShaderProgram program;
};

//----------------------------------------------------------------------------------
// Loading and release
//----------------------------------------------------------------------------------
// Reads a BOF1/BAF1 file into target (a new zeroed record from calloc when null) and makes
// its buffers; null on failure, logged with the path. A failed load leaves the target as it
// was and allocates nothing.
Mesh* loadMesh(Mesh* target, const char* path);
// Releases arrays, buffers and the program (not the textures); the record stays.
void freeMesh(Mesh* mesh);

// Frames of a mesh file as read from text, before normals. Arrays from malloc, owned by the
// caller after success; on failure nothing is allocated and the reason is logged with path.
struct MeshData {
    uint32_t vertexCount;
    uint32_t triangleCount;
    uint32_t frameCount;
    MeshVertex* vertices; // (frameCount + 1) * vertexCount, spare slot included
    uint16_t* indices;
};
int parseMeshText(MeshData* out, const char* text, std::size_t size, const char* path);
// The whole file through parseMeshText; a file that cannot be read is logged as loadMesh does.
int readMeshFile(MeshData* out, const char* path);

// Steps of loadMesh.
void computeMeshBounds(Mesh* mesh);
void computeMeshNormals(Mesh* mesh);
void setMeshAttributeLayout(Mesh* mesh);

//----------------------------------------------------------------------------------
// Animation and state
//----------------------------------------------------------------------------------
// Blends frames floor(t) and the next (the last toward frame 0) into the spare slot and
// uploads it. t outside [0, frameCount) is wrapped into it.
void animateMesh(Mesh* mesh, float t);
// Uploads one stored frame, clamped to the stored range.
void setMeshFrame(Mesh* mesh, int frame);
void setMeshTexture(Mesh* mesh, int slot, Texture texture);
void setMeshProgram(Mesh* mesh, ShaderProgram program);
// Rebuilds the three matrices from position and angles when dirty.
void updateMeshMatrices(Mesh* mesh);

// Re-specifies the vertex buffer with one frame slot (usage GL_STATIC_DRAW, GL_DYNAMIC_DRAW).
void uploadMeshFrame(const Mesh* mesh, uint32_t slot, unsigned int usage);
