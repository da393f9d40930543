/*
 * Holds the current camera and turns its position, angles and lens into matrices on demand.
 * Setters and key presses change the fields and set dirty; updateCameraMatrices does the costly
 * work later, once for however many changes came before it. Keyboard flight and the program's own
 * setters compete for the same camera, and tweakMode decides between them: while it is 1, the
 * position and angle setters return without effect. tweakCamera keeps a copy of the flown camera
 * so that Tab can bring it back.
 */
#include "render/camera.h"

#include <GLFW/glfw3.h>

#include "base/log.h" // Required for: logMessage

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
Camera mainCamera;
Camera* currentCamera = &mainCamera;
int tweakMode = -1;
Camera tweakCamera;

namespace {

// What each flight key does: move along one direction vector, turn about one axis, or scale a
// clip plane. The key codes are GLFW's.
enum KeyEffect { MOVE_RIGHT, MOVE_UP, MOVE_FORWARD, TURN_PITCH, TURN_HEADING, TURN_BANK, SCALE_FAR, SCALE_NEAR };

// The sign gives the direction of moves and turns. The two clip-plane keys leave it unused and
// take their direction from Shift.
struct TweakKey {
    int key;
    KeyEffect effect;
    float sign;
};

constexpr TweakKey TWEAK_KEYS[] = {
    {GLFW_KEY_D, MOVE_RIGHT, 1.0f},    {GLFW_KEY_A, MOVE_RIGHT, -1.0f},    {GLFW_KEY_E, MOVE_UP, 1.0f},
    {GLFW_KEY_Q, MOVE_UP, -1.0f},      {GLFW_KEY_W, MOVE_FORWARD, 1.0f},   {GLFW_KEY_S, MOVE_FORWARD, -1.0f},
    {GLFW_KEY_I, TURN_PITCH, 1.0f},    {GLFW_KEY_K, TURN_PITCH, -1.0f},    {GLFW_KEY_J, TURN_HEADING, 1.0f},
    {GLFW_KEY_L, TURN_HEADING, -1.0f}, {GLFW_KEY_O, TURN_BANK, 1.0f},      {GLFW_KEY_U, TURN_BANK, -1.0f},
    {GLFW_KEY_EQUAL, SCALE_FAR, 1.0f}, {GLFW_KEY_MINUS, SCALE_NEAR, 1.0f},
};

// These values equal GLFW's own modifier bits, so the callback's mods can be tested with them
// directly.
constexpr int MOD_SHIFT = 1;
constexpr int MOD_CTRL = 2;
constexpr int MOD_ALT = 4;

const char* const TWEAK_CONTROLS_TEXT =
    "Entering tweak cam mode. Controls:\n\tQWEASD = move\n\tUIOJKL = turn\n"
    "\tCTRL\\SHIFT = speed\n\tENTER = record\n\tTAB = toggle tweak mode\n";

// Moves along the camera's own axes, not the world's. The rotation is built from the current
// angles in local matrices, because the ones stored in the camera may be out of date while it is
// dirty.
void moveCamera(Camera* c, const TweakKey& k, float speed)
{
    // The columns of the view rotation are the camera's right, up and forward vectors.
    Mat4 rotation, view;
    makeViewTransform(rotation, view, c->position, c->heading, c->pitch, c->bank);
    // Relies on the three MOVE values being consecutive in KeyEffect, in the order of the columns.
    // MOVE_FORWARD gives column 2, which reads m[8], m[9] and m[10].
    int column = k.effect - MOVE_RIGHT;
    Vec3 axis = {rotation.m[4 * column], rotation.m[4 * column + 1], rotation.m[4 * column + 2]};
    Vec3 step;
    scaleVector(step, axis, speed);
    if (k.sign > 0.0f)
        addVectors(c->position, c->position, step);
    else
        subtractVectors(c->position, c->position, step);
}

void applyKey(Camera* c, const TweakKey& k, int mods)
{
    // A step is 1 unit, 0.1 with Shift, 10 with Ctrl, and 1 again with both.
    float speed = (mods & MOD_SHIFT) ? 0.1f : 1.0f;
    if (mods & MOD_CTRL)
        speed *= 10.0f;
    // Turns are in radians: 0.1 for a plain key press, which is about 5.7 degrees.
    float turn = speed * 0.1f * k.sign;
    switch (k.effect) {
    case MOVE_RIGHT:
    case MOVE_UP:
    case MOVE_FORWARD:
        moveCamera(c, k, speed);
        break;
    case TURN_PITCH:
        c->pitch += turn;
        break;
    case TURN_HEADING:
        c->heading += turn;
        break;
    case TURN_BANK:
        c->bank += turn;
        break;
    case SCALE_FAR:
        // Shift picks the direction here, not the speed: a far plane of 500 goes to 750, or to
        // about 333 with Shift. Ctrl has no effect on the planes.
        c->farPlane = (mods & MOD_SHIFT) ? (float)(c->farPlane / 1.5) : (float)(c->farPlane * 1.5);
        break;
    case SCALE_NEAR:
        c->nearPlane = (mods & MOD_SHIFT) ? (float)(c->nearPlane / 1.5) : (float)(c->nearPlane * 1.5);
        break;
    }
}

// tweakMode goes from -1 to 1 at the first Tab and then alternates between 0 and 1. Apart from
// that first time, the saved camera is copied back on leaving as well as on entering.
void toggleTweakMode(Camera* c)
{
    logMessage("%s", TWEAK_CONTROLS_TEXT);
    if (tweakMode == -1) {
        // Nothing has been saved yet at the first entry, so the flight starts from wherever the
        // camera is now.
        tweakCamera = *c;
        tweakMode = 1;
    } else if (tweakMode == 0) {
        *c = tweakCamera;
        tweakMode = 1;
    } else {
        *c = tweakCamera;
        tweakMode = 0;
        logMessage("Exiting tweak cam mode.\n");
    }
    // The copies above overwrite the stored matrices too, so these have to be rebuilt before use.
    c->dirty = 1;
}

float degreesToRadians(float degrees)
{
    return degrees * PI_APPROX / 180.0f;
}

}

//----------------------------------------------------------------------------------
// Matrices
//----------------------------------------------------------------------------------
void updateCameraMatrices()
{
    Camera* c = currentCamera;
    // A null or unchanged camera costs only this test, so the call can be made before each draw,
    // as bindMesh does.
    if (!c || !c->dirty)
        return;
    makeViewTransform(c->viewRotation, c->view, c->position, c->heading, c->pitch, c->bank);
    makePerspective(c->projection, c->fieldOfView, c->nearPlane, c->farPlane, c->aspect);
    c->dirty = 0;
}

//----------------------------------------------------------------------------------
// Keyboard
//----------------------------------------------------------------------------------
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods)
{
    // A held key repeats, so it flies at the keyboard's repeat rate.
    Camera* c = currentCamera;
    if (action == GLFW_RELEASE || !c)
        return;
    if (key == GLFW_KEY_TAB) {
        // Tab with Alt held does not toggle the mode, and in either case the key goes no further.
        if (!(mods & MOD_ALT))
            toggleTweakMode(c);
        return;
    }
    for (const TweakKey& k : TWEAK_KEYS) {
        if (k.key != key)
            continue;
        applyKey(c, k, mods);
        // Any flight key takes the camera over silently, from wherever the demo had it.
        tweakMode = 1;
        // Saved after the key has taken effect, so a later Tab returns to this exact view.
        tweakCamera = *c;
        c->dirty = 1;
        return;
    }
}

//----------------------------------------------------------------------------------
// Setters
//----------------------------------------------------------------------------------
void setCameraLens(float nearPlane, float farPlane, float fieldOfView)
{
    Camera* c = currentCamera;
    if (!c)
        return;
    c->nearPlane = nearPlane;
    c->farPlane = farPlane;
    c->fieldOfView = fieldOfView;
    c->dirty = 1;
}

void setCameraPosition(float x, float y, float z)
{
    Camera* c = currentCamera;
    if (!c || tweakMode == 1)
        return;
    c->position = {x, y, z};
    c->dirty = 1;
}

void setCameraAngles(float heading, float pitch, float bank)
{
    Camera* c = currentCamera;
    if (!c || tweakMode == 1)
        return;
    c->heading = heading;
    c->pitch = pitch;
    c->bank = bank;
    c->dirty = 1;
}

// Converts the three angles to radians but stores the field of view in degrees, as the record
// expects.
void setCameraDegrees(float x, float y, float z, float heading, float pitch, float bank, float nearPlane,
                      float farPlane, float fieldOfView)
{
    Camera* c = currentCamera;
    if (!c || tweakMode == 1)
        return;
    c->position = {x, y, z};
    c->heading = degreesToRadians(heading);
    c->pitch = degreesToRadians(pitch);
    c->bank = degreesToRadians(bank);
    c->nearPlane = nearPlane;
    c->farPlane = farPlane;
    c->fieldOfView = fieldOfView;
    c->dirty = 1;
}

void setCameraFromRecord(const float* r)
{
    setCameraDegrees(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8]);
}

// Only the pointer is kept, so the camera must outlive its use here. Dirty is not set: a camera
// passed in needs either valid matrices or dirty already non-zero. tweakMode and tweakCamera are
// shared by whichever camera is current.
void setCurrentCamera(Camera* camera)
{
    currentCamera = camera;
}

Camera* getCurrentCamera()
{
    return currentCamera;
}

//----------------------------------------------------------------------------------
// Window set-up and size
//----------------------------------------------------------------------------------
void setCameraStartValues(int width, int height)
{
    Camera* c = currentCamera;
    if (!c)
        return;
    // Set before the tweak test because the window's shape applies in every mode.
    setCameraAspect(width, height);
    if (tweakMode == 1)
        return;
    c->position = {0.0f, 0.0f, 0.0f};
    c->heading = c->pitch = c->bank = 0.0f;
    c->nearPlane = 0.1f;
    c->farPlane = 500.0f;
    c->fieldOfView = 70.0f;
    c->dirty = 1;
}

void setCameraAspect(int width, int height)
{
    Camera* c = currentCamera;
    if (!c)
        return;
    c->dirty = 1;
    // The test also prevents a division by zero. A 1280 x 720 window gives 0.5625.
    if (width > 0 && height > 0)
        c->aspect = (float)height / (float)width;
}
