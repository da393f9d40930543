#include "demo/data_processing.h"

#include "app/log.h"
#include "app/window.h"
#include "assets/mesh_processing.h"
#include "demo/asset_table.h"
#include "post/compositor.h"
#include "post/render_targets.h"

int spareHalfTarget = -1;
int spareSixteenthTarget = -1;

static const float WELD_DISTANCE = 0.01f;

void processDemoData()
{
    // Order matters: each weld measures distances on the positions as they are at that moment.
    weldMeshNormals(&ballsMesh, WELD_DISTANCE);
    generateMeshTangents(&ballsMesh);

    weldMeshNormals(&bigmanMesh, WELD_DISTANCE);
    generateMeshTangents(&bigmanMesh);
    scaleMesh(&bigmanMesh, 0.5f);

    scaleMesh(&bigmanCageMesh, 0.5f);

    weldMeshNormals(&skyMeshes[1], WELD_DISTANCE);
    generateMeshTangents(&skyMeshes[1]);

    scaleMesh(&tvMesh, 0.5f);
    generateMeshTangents(&tvMesh);

    scaleMesh(&cityMesh, 1.0f);
    generateMeshTangents(&cityMesh);

    for (Mesh& dancer : casualMeshes) {
        scaleMesh(&dancer, 5.0f);
        weldMeshNormals(&dancer, WELD_DISTANCE);
        generateMeshTangents(&dancer);
    }
    checkGlError();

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
