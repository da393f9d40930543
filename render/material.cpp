/*
 * Draws meshes with their shader programs, blend state and uniforms. Callers queue extra uniforms
 * by name; the next drawMesh uploads them after the matrices and mesh textures, then empties the
 * queue, so they apply to one draw only. drawMesh runs bindMesh for the program and its uniforms,
 * then bindVertexAttributes for the buffers, then issues the draw call. The queue, the blend mode
 * and the current camera are global state, so the order of calls between draws matters.
 */
#include "render/material.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstring>

#include "assets/mesh.h"      // Required for: MESH_TEXTURE_SLOTS, Mesh, updateMeshMatrices, MESH_VERTEX_STRIDE
#include "base/log.h"         // Required for: logMessage
#include "base/math3d.h"      // Required for: Mat4, multiplyMatrices, PI_APPROX
#include "base/window_size.h" // Required for: windowWidth, windowHeight (iResolution)
#include "render/camera.h"

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
int currentBlendMode = BLEND_OPAQUE;
// Caps the triangles of each draw when above 0; at 0 or below, meshes are drawn whole.
int drawnTriangleLimit = 0;
UniformQueue uniformQueue;

// Depth writing belongs to the mode: each mode except the opaque one turns it off, so blended
// surfaces do not hide what is drawn behind them later.
struct BlendModeState {
    GLenum source;
    GLenum destination;
    GLboolean depthWrite;
};

// Indexed by BlendMode.
static const BlendModeState BLEND_MODES[BLEND_MODE_COUNT] = {
    {GL_ONE, GL_ZERO, GL_TRUE},                       // BLEND_OPAQUE
    {GL_ONE, GL_ONE, GL_FALSE},                       // BLEND_ADD
    {GL_SRC_ALPHA, GL_ONE, GL_FALSE},                 // BLEND_ADD_ALPHA
    {GL_DST_COLOR, GL_ZERO, GL_FALSE},                // BLEND_MULTIPLY
    {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FALSE}, // BLEND_ALPHA
};

// "tex%i" and "texcube%i" per slot, formatted the first time the slot is bound.
constexpr int SAMPLER_NAME_SIZE = 16;
// Zeroed at start, and an empty first character means that the slot's two names are still to be
// formatted.
static char textureNames[MESH_TEXTURE_SLOTS][SAMPLER_NAME_SIZE];
static char cubeTextureNames[MESH_TEXTURE_SLOTS][SAMPLER_NAME_SIZE];

// First queue-overflow and first over-long name are reported; later ones only refused.
static bool reportedQueueFull = false;
static bool reportedLongName = false;

//----------------------------------------------------------------------------------
// Blend modes
//----------------------------------------------------------------------------------
void setBlendMode(int mode)
{
    // Skips GL calls that would change nothing. The starting mode, BLEND_OPAQUE, matches GL's own
    // defaults, so even the first call can rely on this. Code that sets the blend function or
    // depth mask directly makes the remembered mode untrue. Enabling GL_BLEND is left to the
    // caller.
    if (mode == currentBlendMode)
        return;
    currentBlendMode = mode;
    // An out-of-range mode is remembered but leaves the GL state alone; the next valid mode then
    // differs from it and is set in full.
    if (mode < 0 || mode >= BLEND_MODE_COUNT)
        return;
    const BlendModeState& state = BLEND_MODES[mode];
    glBlendFunc(state.source, state.destination);
    glDepthMask(state.depthWrite);
}

//----------------------------------------------------------------------------------
// Uniform queue
//----------------------------------------------------------------------------------
static PendingUniform* appendUniform(const char* name, int type)
{
    // strnlen stops at the size of the name field, so even an unterminated name is not read beyond
    // that. The longest name accepted has UNIFORM_NAME_SIZE - 1 characters.
    size_t length = strnlen(name, UNIFORM_NAME_SIZE);
    if (length >= (size_t)UNIFORM_NAME_SIZE) {
        if (!reportedLongName)
            logMessage("uniform name too long, not queued: <%.*s...>\n", UNIFORM_NAME_SIZE - 1, name);
        reportedLongName = true;
        return nullptr;
    }
    if (uniformQueue.count >= UNIFORM_QUEUE_SIZE) {
        if (!reportedQueueFull)
            logMessage("uniform queue full, <%s> not queued\n", name);
        reportedQueueFull = true;
        return nullptr;
    }
    PendingUniform* entry = &uniformQueue.entries[uniformQueue.count++];
    // Copies the terminator too, which fits because the length was checked above.
    std::memcpy(entry->name, name, length + 1);
    entry->type = type;
    // Entries are reused from draw to draw, so the values left by an earlier uniform are cleared.
    entry->floatValue = 0.0f;
    entry->intValue = 0;
    entry->vector = nullptr;
    return entry;
}

// Returns 1 when queued and 0 when refused, as the other queue functions do. The value is copied,
// so the caller's variable may change afterwards.
int queueUniformFloat(const char* name, float value)
{
    PendingUniform* entry = appendUniform(name, UNIFORM_FLOAT);
    if (!entry)
        return 0;
    entry->floatValue = value;
    return 1;
}

// Keeps the pointer, not the numbers: the array must stay alive until the next draw, and a change
// made to it before then is what gets uploaded.
static int queueVector(const char* name, int type, const float* vector)
{
    PendingUniform* entry = appendUniform(name, type);
    if (!entry)
        return 0;
    entry->vector = vector;
    return 1;
}

int queueUniformVec2(const char* name, const float* vector)
{
    return queueVector(name, UNIFORM_VEC2, vector);
}
int queueUniformVec3(const char* name, const float* vector)
{
    return queueVector(name, UNIFORM_VEC3, vector);
}
int queueUniformVec4(const char* name, const float* vector)
{
    return queueVector(name, UNIFORM_VEC4, vector);
}

static int queueInteger(const char* name, int type, int value)
{
    PendingUniform* entry = appendUniform(name, type);
    if (!entry)
        return 0;
    entry->intValue = value;
    return 1;
}

int queueUniformInt(const char* name, int value)
{
    return queueInteger(name, UNIFORM_INT, value);
}
// The texture's GL name travels in intValue; its unit is chosen only at upload.
int queueUniformTexture(const char* name, Texture texture)
{
    return queueInteger(name, UNIFORM_TEXTURE, texture);
}

// Uploads the queue in order; queued textures take the units from 5 on.
static void uploadQueuedUniforms(ShaderProgram program)
{
    int unit = MESH_TEXTURE_SLOTS;
    for (int i = 0; i < uniformQueue.count; ++i) {
        const PendingUniform& entry = uniformQueue.entries[i];
        // A name the program does not use gives -1, and GL ignores uploads to that location, so no
        // test is needed.
        GLint location = glGetUniformLocation(program, entry.name);
        switch (entry.type) {
        case UNIFORM_FLOAT:
            glUniform1f(location, entry.floatValue);
            break;
        case UNIFORM_VEC2:
            glUniform2f(location, entry.vector[0], entry.vector[1]);
            break;
        case UNIFORM_VEC3:
            glUniform3f(location, entry.vector[0], entry.vector[1], entry.vector[2]);
            break;
        case UNIFORM_VEC4:
            glUniform4f(location, entry.vector[0], entry.vector[1], entry.vector[2], entry.vector[3]);
            break;
        case UNIFORM_INT:
            glUniform1i(location, entry.intValue);
            break;
        case UNIFORM_TEXTURE:
            // The unit has to be active before the bind, and the sampler receives the unit's
            // number, not the texture's name. Only textures advance the counter, so a float queued
            // between two of them leaves no gap.
            glActiveTexture(GL_TEXTURE0 + unit);
            glBindTexture(GL_TEXTURE_2D, (GLuint)entry.intValue);
            glUniform1i(location, unit);
            ++unit;
            break;
        default:
            break;
        }
    }
    uniformQueue.count = 0;
}

//----------------------------------------------------------------------------------
// Binding and drawing
//----------------------------------------------------------------------------------
void setUniformMatrix(ShaderProgram program, const char* name, const float* matrix)
{
    GLint location = glGetUniformLocation(program, name);
    // GL_FALSE means no transpose: the 16 floats are taken column by column.
    if (location >= 0)
        glUniformMatrix4fv(location, 1, GL_FALSE, matrix);
}

// The shader decides what kind of texture a slot holds. A slot is bound as 2D if the program has
// its "tex" name, as a cube map if it only has the "texcube" name, and is skipped if it has
// neither.
static void bindTextureSlots(Mesh* mesh)
{
    ShaderProgram program = mesh->program;
    for (int i = MESH_TEXTURE_SLOTS - 1; i >= 0; --i) {
        Texture handle = mesh->textures[i];
        // -1 marks an empty slot.
        if (handle == -1)
            continue;
        if (!textureNames[i][0]) {
            // Slot 3 gets "tex3" and "texcube3". Both are made together, so testing the first is
            // enough.
            std::snprintf(textureNames[i], SAMPLER_NAME_SIZE, "tex%i", i);
            std::snprintf(cubeTextureNames[i], SAMPLER_NAME_SIZE, "texcube%i", i);
        }
        GLenum target = GL_TEXTURE_2D;
        GLint location = glGetUniformLocation(program, textureNames[i]);
        if (location == -1) {
            target = GL_TEXTURE_CUBE_MAP;
            location = glGetUniformLocation(program, cubeTextureNames[i]);
            if (location == -1)
                continue;
        }
        glActiveTexture(GL_TEXTURE0 + i);
        glBindTexture(target, (GLuint)handle);
        glUniform1i(location, i);
    }
}

// Brings the matrices up to date first, then makes the program current, since the uniform uploads
// below depend on both. Without a camera the model matrix stands in for the model-view matrix, and
// matP is not set, so it keeps the program's earlier value.
void bindMesh(Mesh* mesh)
{
    Camera* camera = currentCamera;
    if (camera)
        updateCameraMatrices();
    updateMeshMatrices(mesh);
    ShaderProgram program = mesh->program;
    glUseProgram(program);

    if (camera) {
        Mat4 modelView;
        multiplyMatrices(modelView, mesh->modelMatrix, camera->view);
        setUniformMatrix(program, "matM", modelView.m);
    } else {
        setUniformMatrix(program, "matM", mesh->modelMatrix.m);
    }
    setUniformMatrix(program, "matMM", mesh->modelMatrix.m);
    if (camera) {
        setUniformMatrix(program, "matP", camera->projection.m);
        Mat4 normal;
        // Uses the rotation parts only, so the positions of mesh and camera do not disturb the
        // normals.
        multiplyMatrices(normal, mesh->rotationMatrix, camera->viewRotation);
        setUniformMatrix(program, "matN", normal.m);
    } else {
        setUniformMatrix(program, "matN", mesh->rotationMatrix.m);
    }

    bindTextureSlots(mesh);

    GLint resolution = glGetUniformLocation(program, "iResolution");
    if (resolution != -1)
        glUniform2f(resolution, (float)windowWidth, (float)windowHeight);

    // Comes last, so a queued uniform that shares a name with one set above, such as iResolution,
    // wins.
    uploadQueuedUniforms(program);
}

// glVertexAttribPointer records the array buffer bound at that moment, so the buffers are bound
// first. The offset is cast to a pointer because, with a buffer bound, GL reads that argument as a
// byte offset.
void bindVertexAttributes(Mesh* mesh)
{
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer);
    for (int i = 0; i < mesh->attributeCount; ++i) {
        glEnableVertexAttribArray(mesh->attributeIndex[i]);
        glVertexAttribPointer(mesh->attributeIndex[i], mesh->attributeSize[i], GL_FLOAT, GL_FALSE, MESH_VERTEX_STRIDE,
                              (const void*)(size_t)mesh->attributeOffset[i]);
    }
}

void drawMesh(Mesh* mesh)
{
    // A program whose files failed to load (-1), compile (0) or link would raise a GL error
    // at every draw; the mesh is left out, and the uniforms queued for it go with it.
    if (!isProgramLinked(mesh->program)) {
        // Left in place, these uniforms would be uploaded to the next mesh that does draw.
        uniformQueue.count = 0;
        return;
    }
    bindMesh(mesh);
    bindVertexAttributes(mesh);
    int triangles = mesh->triangleCount;
    if (drawnTriangleLimit > 0 && triangles > drawnTriangleLimit)
        triangles = drawnTriangleLimit;
    // The count is in indices: 12 triangles make 36. The indices are 16-bit, so a mesh can address
    // at most 65536 vertices, and the null pointer means the start of the bound index buffer.
    glDrawElements(GL_TRIANGLES, (GLsizei)(3 * triangles), GL_UNSIGNED_SHORT, nullptr);
}

// Marks the mesh dirty so that its matrices are rebuilt from the new position before it is drawn.
void setMeshPosition(Mesh* mesh, float x, float y, float z)
{
    mesh->position = {x, y, z};
    mesh->dirty = 1;
}

void setMeshAngles(Mesh* mesh, float heading, float pitch, float bank)
{
    mesh->heading = heading;
    mesh->pitch = pitch;
    mesh->bank = bank;
    mesh->dirty = 1;
}

// Takes degrees, whereas setMeshAngles stores what it is given and is passed radians here: a
// heading of 90 becomes half of PI_APPROX.
void setMeshTransform(Mesh* mesh, float x, float y, float z, float heading, float pitch, float bank)
{
    setMeshPosition(mesh, x, y, z);
    setMeshAngles(mesh, heading * PI_APPROX / 180.0f, pitch * PI_APPROX / 180.0f, bank * PI_APPROX / 180.0f);
}

// Needs a current camera, whose position it copies into the mesh, replacing any position and
// angles set before.
void drawSky(Mesh* sky)
{
    // The object and view translations cancel: the sky stays centred on the eye and only
    // turns with the camera.
    sky->position = currentCamera->position;
    sky->heading = 0.0f;
    sky->pitch = 0.0f;
    sky->bank = 0.0f;
    sky->dirty = 1;
    // With the depth test off GL writes no depth either, so the sky covers what is already drawn
    // and anything drawn later covers the sky. It therefore belongs at the start of a scene.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    drawMesh(sky);
    // Both are switched on whatever they were before, so a caller that works with either of them
    // off has to disable it again.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}
