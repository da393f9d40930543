// The production's three 3D scenes as compositor callbacks: a prepare callback that wires
// programs and reflection textures per pass, and a draw callback for cube faces and the view.
#pragma once

#include "base/math3d.h"   // Required for: Vec3
#include "render/camera.h" // Required for: Camera

constexpr int TV_COUNT = 6;

// Heading, pitch and bank in degrees of the face cameras, by cube face +X, -X, +Y, -Y, +Z, -Z.
extern const float CUBE_FACE_ANGLES[6][3];

extern Camera cityFaceCamera;
extern Camera tvFaceCamera;
extern Camera ballsFaceCamera;

void prepareCityScene(int pass);
void prepareTvScene(int pass);
void prepareBallsScene(int pass);
void drawCityScene(void* capturePoint, int face);
void drawTvScene(void* capturePoint, int face);
void drawBallsScene(void* capturePoint, int face);

// Places tvMesh as TV i of the ring at demoTime, with the layout's next four random numbers:
// position, angles and its stored animation frame, uploaded.
void placeTv(int i);

// Points currentCamera at camera set up for one cube face seen from capturePoint; returns the
// camera that was current, for the caller to restore.
Camera* setUpFaceCamera(Camera* camera, const Vec3* capturePoint, int face);
