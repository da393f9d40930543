// Material binding and mesh drawing: a mesh's program, matrices and texture slots reach the
// shaders by fixed uniform names; extra uniforms wait in a small queue for the next binding.
// Also the five blend modes and the sky draw. Needs the mesh record and the current camera.
#pragma once

#include "assets/shader.h"  // Required for: ShaderProgram
#include "assets/texture.h" // Required for: Texture

struct Mesh;

//----------------------------------------------------------------------------------
// Blend modes
//----------------------------------------------------------------------------------
enum BlendMode {
    BLEND_OPAQUE = 0,
    BLEND_ADD = 1,
    BLEND_ADD_ALPHA = 2,
    BLEND_MULTIPLY = 3,
    BLEND_ALPHA = 4,
};
constexpr int BLEND_MODE_COUNT = 5;

// The mode last selected; 0 at start, matching GL's defaults. Written only by setBlendMode.
extern int currentBlendMode;

// No GL call when mode is already current; a value outside 0-4 is recorded but changes no GL state.
void setBlendMode(int mode);

//----------------------------------------------------------------------------------
// Uniform queue: filled between two bindings, uploaded and emptied by the next bindMesh
//----------------------------------------------------------------------------------
enum UniformType {
    UNIFORM_FLOAT = 0,
    UNIFORM_VEC2 = 1,
    UNIFORM_VEC3 = 2,
    UNIFORM_VEC4 = 3,
    UNIFORM_INT = 4,
    UNIFORM_TEXTURE = 5,
};

constexpr int UNIFORM_QUEUE_SIZE = 16;
constexpr int UNIFORM_NAME_SIZE = 32;

struct PendingUniform {
    char name[UNIFORM_NAME_SIZE];
    int type;
    float floatValue;
    int intValue;        // also the texture handle of UNIFORM_TEXTURE
    const float* vector; // the caller's floats, not copied: valid until the next bindMesh
};

struct UniformQueue {
    PendingUniform entries[UNIFORM_QUEUE_SIZE];
    int count;
};
extern UniformQueue uniformQueue;

// Each returns 1 when queued. A full queue or a name longer than 31 characters is refused
// (0, logged once per kind) rather than overwriting an entry or cutting the name.
int queueUniformFloat(const char* name, float value);
int queueUniformVec2(const char* name, const float* vector);
int queueUniformVec3(const char* name, const float* vector);
int queueUniformVec4(const char* name, const float* vector);
int queueUniformInt(const char* name, int value);
int queueUniformTexture(const char* name, Texture texture);

//----------------------------------------------------------------------------------
// Binding and drawing
//----------------------------------------------------------------------------------
// glUniformMatrix4fv when the program has the name (location 0 or more); looked up every call.
void setUniformMatrix(ShaderProgram program, const char* name, const float* matrix);

// Program, matM, matMM, matP, matN, texture slots 4..0, iResolution, then the queue.
void bindMesh(Mesh* mesh);
void bindVertexAttributes(Mesh* mesh);
void drawMesh(Mesh* mesh);

// When above 0, drawMesh draws at most this many triangles of each mesh: the warm-up draws
// for the driver's compiles, whose programs and state do not depend on the count.
extern int drawnTriangleLimit;

// Store the transform and mark the mesh dirty; setMeshTransform takes degrees.
void setMeshPosition(Mesh* mesh, float x, float y, float z);
void setMeshAngles(Mesh* mesh, float heading, float pitch, float bank);
void setMeshTransform(Mesh* mesh, float x, float y, float z, float heading, float pitch, float bank);

// Draws the sky centred on the current camera, without depth test or culling.
void drawSky(Mesh* sky);
