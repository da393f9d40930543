// The camera record with its lazily rebuilt view and projection matrices, the pointer to the
// camera the renderer uses, and the developer's tweak-camera mode flown from the keyboard.
// Needs the math module and the log.
#pragma once

#include "base/math3d.h" // Required for: Vec3, Mat4

struct GLFWwindow;

struct Camera {
    Vec3 position;     // z enters the view transform with the sign opposite to x and y
    float heading;     // radians, about y
    float pitch;       // radians, about x
    float bank;        // radians, about z
    float fieldOfView; // degrees, full horizontal angle
    float nearPlane;
    float farPlane;
    float aspect;    // viewport height / width
    Mat4 projection; // the three matrices are valid while dirty is 0
    Mat4 view;
    Mat4 viewRotation;
    int dirty;
};

extern Camera mainCamera;
// The camera the renderer uses; points at mainCamera at start, may be null.
extern Camera* currentCamera;
// -1 before tweak mode was ever entered, 1 while it is on, 0 after it was left.
extern int tweakMode;
// The camera as tweak mode last left it; restored on each Tab.
extern Camera tweakCamera;

// Rebuilds the current camera's matrices when it is dirty. currentCamera must not be null.
void updateCameraMatrices();

// The GLFW key callback: flight keys, clip-plane keys and Tab.
void onKey(GLFWwindow* window, int key, int scancode, int action, int mods);

// Setters on the current camera, each marking it dirty; all but the lens are ignored while
// tweak mode is on. Angles in degrees are converted with PI_APPROX.
void setCameraLens(float nearPlane, float farPlane, float fieldOfView);
void setCameraPosition(float x, float y, float z);
void setCameraAngles(float heading, float pitch, float bank);
void setCameraDegrees(float x, float y, float z, float heading, float pitch, float bank, float nearPlane,
                      float farPlane, float fieldOfView);
// Nine floats in the order of setCameraDegrees.
void setCameraFromRecord(const float* record);
void setCurrentCamera(Camera* camera);
Camera* getCurrentCamera();

// Start-up values on the current camera: the aspect of a width x height window, and unless
// tweak mode is on, position and angles 0, planes 0.1 and 500, field of view 70, dirty.
void setCameraStartValues(int width, int height);
// The size callback's part: aspect = height / width and dirty on the current camera, in
// every mode. A zero width or height (a minimised window) keeps the previous aspect.
void setCameraAspect(int width, int height);
