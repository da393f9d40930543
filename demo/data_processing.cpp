#include "demo/data_processing.h"

#include <GL/glew.h>

#include <thread>

#include "base/log.h"
#include "base/threads.h"
#include "base/window_size.h"
#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "demo/asset_table.h"
#include "post/compositor.h"
#include "post/render_targets.h"

int spareHalfTarget = -1;
int spareSixteenthTarget = -1;

static const float WELD_DISTANCE = 0.01f;

// The CPU side of the mesh steps, on a thread of its own while processDemoData makes the
// targets and cube maps through GL. Order matters within a mesh: each weld measures distances
// on the positions as they are at that moment.
static void processMeshVertices()
{
    weldMeshVertexNormals(&ballsMesh, WELD_DISTANCE);
    generateMeshVertexTangents(&ballsMesh);

    weldMeshVertexNormals(&bigmanMesh, WELD_DISTANCE);
    generateMeshVertexTangents(&bigmanMesh);
    scaleMeshVertices(&bigmanMesh, 0.5f);

    scaleMeshVertices(&bigmanCageMesh, 0.5f);

    weldMeshVertexNormals(&skyMeshes[1], WELD_DISTANCE);
    generateMeshVertexTangents(&skyMeshes[1]);

    scaleMeshVertices(&tvMesh, 0.5f);
    generateMeshVertexTangents(&tvMesh);

    scaleMeshVertices(&cityMesh, 1.0f);
    generateMeshVertexTangents(&cityMesh);

    for (Mesh& dancer : casualMeshes) {
        scaleMeshVertices(&dancer, 5.0f);
        weldMeshVertexNormals(&dancer, WELD_DISTANCE);
        generateMeshVertexTangents(&dancer);
    }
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

    // Frame 0 of each mesh goes up once, with the usage of its last step.
    if (meshes.joinable())
        meshes.join();
    uploadMeshFrame(&ballsMesh, 0, GL_DYNAMIC_DRAW);
    uploadMeshFrame(&bigmanMesh, 0, GL_STATIC_DRAW);
    uploadMeshFrame(&bigmanCageMesh, 0, GL_STATIC_DRAW);
    uploadMeshFrame(&skyMeshes[1], 0, GL_DYNAMIC_DRAW);
    uploadMeshFrame(&tvMesh, 0, GL_DYNAMIC_DRAW);
    uploadMeshFrame(&cityMesh, 0, GL_DYNAMIC_DRAW);
    for (Mesh& dancer : casualMeshes)
        uploadMeshFrame(&dancer, 0, GL_DYNAMIC_DRAW);
    checkGlError();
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
