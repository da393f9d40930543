#include "demo/sequencer.h"

#include <cmath>

#include "base/log.h"
#include "base/demo_clock.h"
#include "base/window_size.h"
#include "assets/mesh.h"
#include "demo/asset_table.h"
#include "demo/data_processing.h"
#include "demo/scenes.h"
#include "demo/track_slots.h"
#include "post/compositor.h"
#include "post/render_targets.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/overlay.h"
#include "timeline/sync_tracks.h"

int previousScene = -1;

// 1.5708 as the nearest single-precision value.
static const float QUARTER_TURN = 1.5708f;

void drawScrollStrip(float offset)
{
    Texture strip[1] = {placeholderTexture};
    drawOverlay(strip, 1, 0.5f, offset - 1.0f, 1.0f, 4.0f, 0x0FFFFF80u, 0, -1);
}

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

static void pose(Mesh* mesh, Vec3 position, float heading)
{
    mesh->position = position;
    mesh->heading = heading;
    mesh->pitch = 0.0f;
    mesh->bank = 0.0f;
    mesh->dirty = 1;
}

// The fractional part of part is the phase of the dance loop.
static void animateDancer(Mesh* dancer, float part)
{
    if (dancer->frameCount == 0 || !std::isfinite(part))
        return;  // not loaded, or no phase to show
    float phase = (float)std::fmod((double)part, 1.0);
    animateMesh(dancer, phase * (float)dancer->frameCount);
}

static void drawPicture(Texture texture, float x, float y, float width, float height)
{
    Texture picture[1] = {texture};
    drawOverlay(picture, 1, x, y, width, height, 0xFFFFFF00u, BLEND_ADD, -1);
}

static void cityScene(float scene)
{
    Vec3 capturePoint{0.0f, 0.0f, 0.0f};
    renderScene(prepareCityScene, drawCityScene, &capturePoint);

    if (scene == 5.0f)
        drawPicture(logoTexture, 0.5f, 0.66f, 1.0f, 1.0f);
    else if (scene == 6.0f)
        drawPicture(bounceTexture, 0.33f, 0.5f, 0.6f, 0.6f);
    else if (scene == 7.0f)
        drawPicture(creditsTexture, 0.5f, 0.5f, 1.0f, 1.0f);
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
    return (previous == 9 && sceneNumber == 1) || (sceneNumber == -1 && trackValues[TRACK_PART] == -1.0f);
}

int lastSceneNumber() { return previousScene; }

int trackedSceneNumber()
{
    return sceneNumberOf(trackValues[TRACK_SCENE]);
}

// What a frame leaves behind for the frames after it: the dancers' animation and poses, the
// big man's animation frame, the camera.
static void advanceFrameState(int sceneNumber, float scene, float part)
{
    cameraFromTracks();
    switch (sceneNumber) {
    case 1: case 2: case 3: case 5: case 6: case 7: {
        int k = cityDancerIndex(scene);
        animateDancer(&casualMeshes[k], part);
        for (Mesh& dancer : casualMeshes)
            pose(&dancer, Vec3{0.0f, -1000.0f, 0.0f}, -QUARTER_TURN);
        pose(&casualMeshes[k], Vec3{0.0f, 0.0f, 0.0f}, QUARTER_TURN);
        break;
    }
    case 4:
        animateDancer(&casualMeshes[0], part);
        pose(&casualMeshes[0], Vec3{0.0f, 0.0f, 0.0f}, QUARTER_TURN);
        break;
    case 10:
        // One animation frame per second of demo time, looping.
        if (bigmanMesh.frameCount > 0)
            animateMesh(&bigmanMesh, (float)std::fmod((double)demoTime, (double)(float)bigmanMesh.frameCount));
        pose(&ballsMesh, Vec3{0.0f, 0.0f, 0.0f}, 0.0f);
        break;
    default:
        break;
    }
}

void skipDemoFrame()
{
    int sceneNumber = trackedSceneNumber();
    advanceFrameState(sceneNumber, trackValues[TRACK_SCENE], trackValues[TRACK_PART]);
    previousScene = sceneNumber;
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
    advanceFrameState(sceneNumber, scene, part);

    int result = 0;
    Vec3 capturePoint{0.0f, 0.0f, 0.0f};
    switch (sceneNumber) {
    case -3:
        if (std::isfinite(part))
            drawScrollStrip(part);
        break;
    case -1:
        result = tracksEndProduction(previousScene);
        break;
    case 1: case 2: case 3: case 5: case 6: case 7:
        cityScene(scene);
        break;
    case 4:
        renderScene(prepareTvScene, drawTvScene, &capturePoint);
        break;
    case 10:
        renderScene(prepareBallsScene, drawBallsScene, &capturePoint);
        break;
    case 11:
        renderScene(prepareTvScene, drawTvScene, &capturePoint);
        break;
    default:
        break;
    }
    drawLetterbox();
    previousScene = sceneNumber;
    return result;
}
