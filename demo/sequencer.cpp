#include "demo/sequencer.h"

#include <GL/glew.h>

#include <cmath>

#include "base/log.h"         // Required for: checkGlError
#include "base/window_size.h" // Required for: windowWidth, windowHeight
#include "demo/scene_table.h"
#include "demo/track_slots.h"
#include "post/compositor.h"      // Required for: postWidth, postHeight, sceneTarget, renderScene, targetMipmapsSkipped
#include "post/render_targets.h"  // Required for: releaseRenderTarget, createRenderTarget
#include "render/camera.h"        // Required for: tweakMode, currentCamera, Camera
#include "render/material.h"      // Required for: Texture, drawnTriangleLimit
#include "render/overlay.h"       // Required for: drawOverlay, drawLetterbox
#include "timeline/sync_tracks.h" // Required for: trackValues

int previousScene = -1;

int cityDancerIndex(float scene)
{
    int k = (int)std::trunc(scene - 1.0f);
    if (scene == 5.0f || scene == 6.0f)
        k = 0;
    if (scene == 7.0f)
        k = 2;
    // A value between the scenes of the pictures (5.5, say) would name dancers 4 to 6: such a
    // frame shows the dancer of its whole scene number instead, as the exact values do.
    if (k > 2) {
        int sceneNumber = (int)std::trunc(scene);
        k = sceneNumber == 7 ? 2 : 0;
    }
    if (k < 0)
        k = 0;
    return k;
}

static void followWindowSize()
{
    if (windowWidth == postWidth && windowHeight == postHeight)
        return;
    releaseRenderTarget(sceneTarget);
    sceneTarget = createRenderTarget(windowWidth, windowHeight, 1, 1);
    postWidth = windowWidth;
    postHeight = windowHeight;
}

static void cameraFromTracks()
{
    if (tweakMode == 1 || !currentCamera)
        return;
    Camera* c = currentCamera;
    // A track value that is not finite (track keys are taken as stored) would leave nothing to
    // see: the camera keeps its last good place and lens.
    for (int slot = TRACK_CAM_X; slot <= TRACK_CAM_FOV; ++slot)
        if (!std::isfinite(trackValues[slot]))
            return;
    c->position = Vec3{trackValues[TRACK_CAM_X], trackValues[TRACK_CAM_Y], trackValues[TRACK_CAM_Z]};
    c->heading = trackValues[TRACK_CAM_H] * PI_APPROX / 180.0f;
    c->pitch = trackValues[TRACK_CAM_P] * PI_APPROX / 180.0f;
    c->bank = trackValues[TRACK_CAM_B] * PI_APPROX / 180.0f;
    // A field of view of 0 (the value of a missing or empty cam.fov track) or of 180 degrees
    // and more has no perspective: the projection would divide by zero and nothing would show.
    // The camera keeps its last lens then.
    float fieldOfView = trackValues[TRACK_CAM_FOV];
    if (fieldOfView > 0.0f && fieldOfView < 180.0f)
        c->fieldOfView = fieldOfView;
    c->nearPlane = 1.1f;
    c->farPlane = 5000.0f;
    c->dirty = 1;
}

int sceneNumberOf(float scene)
{
    // A cast of a value that is not finite to int would be undefined: such a frame counts as
    // scene 0 (nothing drawn).
    return std::isfinite(scene) && std::fabs(scene) < 1e6f ? (int)scene : 0;
}

int tracksEndProduction(int previous)
{
    int sceneNumber = sceneNumberOf(trackValues[TRACK_SCENE]);
    if (previous == 9 && sceneNumber == 1)
        return 1;
    const SceneRow* row = findScene(sceneNumber);
    return row && row->ends && trackValues[TRACK_PART] == -1.0f;
}

int lastSceneNumber()
{
    return previousScene;
}

int trackedSceneNumber()
{
    return sceneNumberOf(trackValues[TRACK_SCENE]);
}

// What a frame leaves behind for the frames after it: the camera, and the poses and animation
// frames its scene sets.
static void advanceFrameState(const SceneRow* row, float scene, float part)
{
    cameraFromTracks();
    if (row && row->pose)
        row->pose(scene, part);
}

static void drawScenePicture(const SceneRow* row, float scene, float part)
{
    const ScenePicture& p = row->picture;
    if (!p.texture)
        return;
    if (p.scrolls ? !std::isfinite(part) : scene != (float)row->number)
        return;
    Texture picture[1] = {*p.texture};
    drawOverlay(picture, 1, p.x, p.scrolls ? p.y + part : p.y, p.width, p.height, p.colour, p.blendMode, -1);
}

void skipDemoFrame()
{
    int sceneNumber = trackedSceneNumber();
    advanceFrameState(findScene(sceneNumber), trackValues[TRACK_SCENE], trackValues[TRACK_PART]);
    previousScene = sceneNumber;
}

void warmUpScenes()
{
    GLfloat clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    // One pixel of each target is drawn: the driver compiles the same programs for the
    // same state, without the cost of filling the targets.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    // Nor the cost of shading every vertex: the programs are the same for one triangle.
    drawnTriangleLimit = 1;
    Vec3 capturePoint{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < SCENE_TABLE_SIZE; ++i) {
        const SceneRow* row = &SCENE_TABLE[i];
        int drawnBefore = 0;
        for (int j = 0; j < i && !drawnBefore; ++j)
            drawnBefore = SCENE_TABLE[j].prepare == row->prepare && SCENE_TABLE[j].draw == row->draw;
        if (row->prepare && !drawnBefore) {
            renderScene(row->prepare, row->draw, &capturePoint);
            // Every scene renders into the same targets: their mipmap programs are compiled.
            targetMipmapsSkipped = 1;
        }
        drawScenePicture(row, (float)row->number, 0.0f);
    }
    drawLetterbox();
    drawnTriangleLimit = 0;
    targetMipmapsSkipped = 0;
    // Drawn, not just queued: the driver compiles when the work runs.
    glFinish();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glClear(GL_DEPTH_BUFFER_BIT);
    checkGlError();
}

int runDemoFrame()
{
    float scene = trackValues[TRACK_SCENE];
    float part = trackValues[TRACK_PART];
    int sceneNumber = sceneNumberOf(scene);

    if (previousScene == 9 && sceneNumber == 1)
        return 1;
    checkGlError();
    followWindowSize();
    checkGlError();
    const SceneRow* row = findScene(sceneNumber);
    advanceFrameState(row, scene, part);
    if (row && row->prepare) {
        Vec3 capturePoint{0.0f, 0.0f, 0.0f};
        renderScene(row->prepare, row->draw, &capturePoint);
    }
    if (row)
        drawScenePicture(row, scene, part);
    int result = tracksEndProduction(previousScene);
    drawLetterbox();
    previousScene = sceneNumber;
    return result;
}
