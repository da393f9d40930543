/*
 * Sets up and draws the city, TV and balls scenes as pairs of callbacks: one writes programs and
 * textures into the shared meshes, the other draws with them. A draw given a capture point renders
 * one cube face through the scene's own face camera and leaves out the dancers or the balls. With
 * a null point it draws the full scene through the current camera. What a prepare call writes
 * stays in the meshes until a later one replaces it.
 */
#include "demo/scenes.h"

#include <GL/glew.h>

#include <cmath>

#include "assets/mesh.h"     // Required for: Mesh, setMeshFrame
#include "base/demo_clock.h" // Required for: demoTime
#include "demo/asset_table.h"
#include "demo/crt_random.h"
#include "demo/data_processing.h"
#include "post/compositor.h"     // Required for: envMapFirst, envMapSecond, secondPassTarget
#include "post/render_targets.h" // Required for: environmentMapTexture, renderTargetTexture
#include "render/material.h"     // Required for: Mesh, drawMesh, drawSky

const float CUBE_FACE_ANGLES[6][3] = {
    {90.0f, 0.0f, 0.0f},   {-90.0f, 0.0f, 0.0f}, {180.0f, -90.0f, 0.0f},
    {180.0f, 90.0f, 0.0f}, {180.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f},
};

Camera cityFaceCamera;
Camera tvFaceCamera;
Camera ballsFaceCamera;

// Radians from degrees with the scenes' own constant, multiplied first, in single precision.
static float sceneRadians(float degrees)
{
    return degrees * 3.1416f / 180.0f;
}

//----------------------------------------------------------------------------------
// Prepare callbacks
//----------------------------------------------------------------------------------

static void prepareMeshes(Mesh* const* meshes, int count, int pass)
{
    for (int i = 0; i < count; ++i) {
        Mesh* mesh = meshes[i];
        // Pass 0 changes only the program, so texture slots 0 and 4 keep what an earlier pass put
        // there; a pass outside 0 to 2 changes nothing.
        switch (pass) {
        case 0:
            mesh->program = pbrLightShader;
            break;
        case 1:
            mesh->textures[0] = environmentMapTexture(envMapFirst);
            mesh->program = pbrFastShader;
            break;
        case 2:
            mesh->textures[0] = environmentMapTexture(envMapSecond);
            mesh->textures[4] = renderTargetTexture(secondPassTarget);
            mesh->program = pbrShader;
            break;
        default:
            break;
        }
    }
}

void prepareCityScene(int pass)
{
    Mesh* const meshes[] = {&casualMeshes[0], &casualMeshes[1], &casualMeshes[2], &cityMesh};
    prepareMeshes(meshes, 4, pass);
}

void prepareTvScene(int pass)
{
    Mesh* const meshes[] = {&casualMeshes[0], &tvMesh};
    prepareMeshes(meshes, 2, pass);
}

void prepareBallsScene(int pass)
{
    Mesh* const meshes[] = {&ballsMesh, &bigmanMesh, &skyMeshes[1]};
    prepareMeshes(meshes, 3, pass);
}

//----------------------------------------------------------------------------------
// Draw callbacks
//----------------------------------------------------------------------------------

Camera* setUpFaceCamera(Camera* camera, const Vec3* capturePoint, int face)
{
    // The swap happens in tweak mode too, so the caller has to restore the returned camera either
    // way. It can be null, and the near and far planes then stay as they are.
    Camera* saved = currentCamera;
    camera->aspect = 1.0f;
    currentCamera = camera;
    // In tweak mode the face camera keeps whatever it last received.
    if (tweakMode != 1) {
        camera->position = *capturePoint;
        camera->fieldOfView = 90.0f;
        camera->dirty = 1;
        // A face outside 0 to 5 takes the last row, which keeps the table index in range.
        int row = (face >= 0 && face < 6) ? face : 5;
        camera->heading = sceneRadians(CUBE_FACE_ANGLES[row][0]);
        camera->pitch = sceneRadians(CUBE_FACE_ANGLES[row][1]);
        camera->bank = sceneRadians(CUBE_FACE_ANGLES[row][2]);
        if (saved) {
            camera->nearPlane = saved->nearPlane;
            camera->farPlane = saved->farPlane;
        }
    }
    return saved;
}

static void clearScene(float r, float g, float b)
{
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void drawCityScene(void* capturePoint, int face)
{
    const Vec3* point = (const Vec3*)capturePoint;
    Camera* saved = point ? setUpFaceCamera(&cityFaceCamera, point, face) : nullptr;
    clearScene(0.0f, 0.0f, 0.0f);
    drawMesh(&cityMesh);
    if (!point) {
        for (Mesh& dancer : casualMeshes)
            drawMesh(&dancer);
    } else {
        currentCamera = saved;
    }
}

// One of the layout's random numbers in [0, 1].
static float tvRandom()
{
    // Keeps the low 12 bits, 0 to 4095, so both 0 and 1 can come out.
    return (float)(crtRand() & 0xFFF) / 4095.0f;
}

void placeTv(int i)
{
    float a = demoTime * 100.0f;
    float b = demoTime * 200.0f;
    float aa = a * 3.1416f;
    float bb = b * 3.1416f;
    // Radius, spin, lift and frame offset have to be drawn in this order, or the layout changes.
    float radius = tvRandom() * 10.0f + 200.0f;
    float angle = (float)i * 6.2832f / 6.0f;
    float spin = tvRandom() * 360.0f;
    float lift = tvRandom();
    float sine = (float)std::sin((double)angle);
    float cosine = (float)std::cos((double)angle);
    tvMesh.position = Vec3{sine * radius, lift * 50.0f + 20.0f, -(cosine * radius)};
    float s = spin * 3.1416f;
    // At demoTime 1.8, aa / 180 is 3.1416, half a turn on top of the random spin; pitch turns
    // twice as fast.
    tvMesh.heading = (s + aa) / 180.0f;
    tvMesh.bank = tvMesh.heading;
    tvMesh.pitch = (bb + s) / 180.0f;
    tvMesh.dirty = 1;

    // Offsets this TV within the animation, which advances 100 frames per second of demo time:
    // with 40 frames, u = 0.2 and demoTime 0.5 give 8 + 50 = 58, so frame 18.
    float u = tvRandom();
    int frameCount = (int)tvMesh.frameCount;
    // Also keeps the modulo below from dividing by zero.
    if (frameCount < 1 || !tvMesh.vertices)
        return; // nothing loaded: the layout still draws its four numbers
    // Whole frames, no blending: the stored frame goes straight into the vertex buffer.
    setMeshFrame(&tvMesh, (int)std::trunc((float)tvMesh.frameCount * u + a) % frameCount);
}

void drawTvScene(void* capturePoint, int face)
{
    const Vec3* point = (const Vec3*)capturePoint;
    Camera* saved = point ? setUpFaceCamera(&tvFaceCamera, point, face) : nullptr;
    clearScene(0.0f, 0.0f, 0.0f);
    // Seeded every call, so the layout is the same every frame and moves only with time.
    crtSrand(0);
    // Counting down gives TV 5 the first four numbers after the seed; another order would hand
    // each TV different ones.
    for (int i = TV_COUNT - 1; i >= 0; --i) {
        // All six share tvMesh, so each must be drawn before the next is placed.
        placeTv(i);
        drawMesh(&tvMesh);
    }
    if (!point)
        drawMesh(&casualMeshes[0]);
    else
        currentCamera = saved;
}

void drawBallsScene(void* capturePoint, int face)
{
    const Vec3* point = (const Vec3*)capturePoint;
    Camera* saved = point ? setUpFaceCamera(&ballsFaceCamera, point, face) : nullptr;
    // The divisions by 2 and 3 drop the remainder: face 5 gives 5, 2 and 1, which modulo 2 are red
    // 1, green 0 and blue 1.
    if (point) {
        // One colour per face: black, red, green, white, blue, magenta.
        glClearColor((float)std::fmod((double)face, 2.0), (float)std::fmod((double)(face / 2), 2.0),
                     (float)std::fmod((double)(face / 3), 2.0), 1.0f);
    } else {
        glClearColor(0.5f, 0.6f, 0.7f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSky(&skyMeshes[1]);
    if (!point) {
        drawMesh(&ballsMesh);
        drawMesh(&bigmanMesh);
    } else {
        currentCamera = saved;
    }
}
