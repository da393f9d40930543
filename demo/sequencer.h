// The production's frame: reads the sync tracks, drives the camera, keeps the scene target
// in step with the window, plays the scene table's row of the scene track's value (its pose,
// 3D scene and picture) and adds the letterbox.
#pragma once

// Scene number of the previous frame; -1 at start.
extern int previousScene;

// The scene number of the frame drawn last, which the frame timing files it under; -1 before
// the first.
int lastSceneNumber();

// 0 to go on, nonzero when the production has reached its end.
int runDemoFrame();

// A frame that is not drawn: it leaves the dancers, the camera and the previous scene as
// runDemoFrame would, so that a capture can begin in the middle exactly as a whole run has it.
void skipDemoFrame();

// Draws every scene, picture and overlay of the production once into the back buffer (the
// caller draws over it again), so that the driver compiles each program and state
// combination and the render targets get their storage before the first frame. Leaves the
// dancers, the camera and the previous scene as they were.
void warmUpScenes();

// The scene number a scene track value selects: its whole part, 0 for a value no frame shows.
int sceneNumberOf(float scene);
// The scene number of the tracks as last evaluated.
int trackedSceneNumber();
// 1 when the tracks as last evaluated, after a frame of scene previous, end the production
// (that frame is not shown).
int tracksEndProduction(int previous);

// The dancer that a city-scene value shows: 1 -> 0, 2 -> 1, 3 -> 2, 5 and 6 -> 0, 7 -> 2.
// Non-integral values show the dancer of their whole scene number.
int cityDancerIndex(float scene);
