#include "demo/data_processing.h"

#include <GL/glew.h>

#include <thread>

#include "assets/mesh.h"            // Required for: Mesh, uploadMeshFrame
#include "assets/mesh_processing.h" // Required for: Mesh, scaleMeshVertices, weldMeshVertexNormals, generateMeshVertexTangents
#include "base/log.h"               // Required for: checkGlError
#include "base/threads.h"           // Required for: startThreadOrRunHere
#include "base/window_size.h" // Required for: windowWidth, windowHeight
#include "demo/asset_table.h"
#include "post/compositor.h" // Required for: firstPassTarget, secondPassTarget, sceneTarget, envMapFirst, ...
#include "post/render_targets.h" // Required for: createRenderTarget, createEnvironmentMap, releaseRenderTarget, releaseEnvironmentMap

int spareHalfTarget = -1;
int spareSixteenthTarget = -1;

static const float WELD_DISTANCE = 0.01f;

// The steps of one mesh, in this order: scale (0: none), weld, tangents, scale (0: none).
// Order matters within a mesh: each weld measures distances on the positions as they are at
// that moment. Frame 0 goes up once afterwards, with the usage of the mesh's last step.
struct MeshSteps {
    Mesh* mesh;
    float scaleFirst;
    int weld;
    int tangents;
    float scaleLast;
    GLenum usage;
};

static const MeshSteps MESH_STEPS[] = {
    {&ballsMesh, 0.0f, 1, 1, 0.0f, GL_DYNAMIC_DRAW},       {&bigmanMesh, 0.0f, 1, 1, 0.5f, GL_STATIC_DRAW},
    {&bigmanCageMesh, 0.0f, 0, 0, 0.5f, GL_STATIC_DRAW},   {&skyMeshes[1], 0.0f, 1, 1, 0.0f, GL_DYNAMIC_DRAW},
    {&tvMesh, 0.5f, 0, 1, 0.0f, GL_DYNAMIC_DRAW},          {&cityMesh, 1.0f, 0, 1, 0.0f, GL_DYNAMIC_DRAW},
    {&casualMeshes[0], 5.0f, 1, 1, 0.0f, GL_DYNAMIC_DRAW}, {&casualMeshes[1], 5.0f, 1, 1, 0.0f, GL_DYNAMIC_DRAW},
    {&casualMeshes[2], 5.0f, 1, 1, 0.0f, GL_DYNAMIC_DRAW},
};

static void runMeshSteps(const MeshSteps& steps)
{
    if (steps.scaleFirst != 0.0f)
        scaleMeshVertices(steps.mesh, steps.scaleFirst);
    if (steps.weld)
        weldMeshVertexNormals(steps.mesh, WELD_DISTANCE);
    if (steps.tangents)
        generateMeshVertexTangents(steps.mesh);
    if (steps.scaleLast != 0.0f)
        scaleMeshVertices(steps.mesh, steps.scaleLast);
}

// The CPU side of the mesh steps, on a thread of its own while processDemoData makes the
// targets and cube maps through GL.
static void processMeshVertices()
{
    for (const MeshSteps& steps : MESH_STEPS)
        runMeshSteps(steps);
}

void processDemoData()
{
    std::thread meshes;
    startThreadOrRunHere(meshes, processMeshVertices, "the mesh processing");

    int w = windowWidth;
    int h = windowHeight;
    spareHalfTarget = createRenderTarget(w / 2, h / 2, 1, 0);
    spareSixteenthTarget = createRenderTarget(w / 16, h / 16, 1, 0);
    firstPassTarget = createRenderTarget(w / 4, h / 4, 1, 1);
    secondPassTarget = createRenderTarget(w / 2, h / 2, 1, 1);
    sceneTarget = createRenderTarget(w, h, 1, 1);
    checkGlError();

    envMapFirst = createEnvironmentMap();
    checkGlError();
    envMapSecond = createEnvironmentMap();
    checkGlError();

    if (meshes.joinable())
        meshes.join();
    for (const MeshSteps& steps : MESH_STEPS)
        uploadMeshFrame(steps.mesh, 0, steps.usage);
    checkGlError();
}

void processDemoMesh(Mesh* mesh)
{
    for (const MeshSteps& steps : MESH_STEPS) {
        if (steps.mesh != mesh)
            continue;
        runMeshSteps(steps);
        uploadMeshFrame(steps.mesh, 0, steps.usage);
        checkGlError();
    }
}

void releaseDemoData()
{
    checkGlError();
    releaseRenderTarget(spareHalfTarget);
    releaseRenderTarget(spareSixteenthTarget);
    releaseRenderTarget(firstPassTarget);
    releaseRenderTarget(secondPassTarget);
    releaseRenderTarget(sceneTarget);
    releaseEnvironmentMap(envMapFirst);
    releaseEnvironmentMap(envMapSecond);
    checkGlError();
}
