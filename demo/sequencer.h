// The production's frame: reads the sync tracks, drives the camera, keeps the scene target
// in step with the window, picks and poses the scene, adds its pictures and the letterbox.
#pragma once

// Scene number of the previous frame; -1 at start.
extern int previousScene;

// The scene number of the frame drawn last, which the frame timing files it under; -1 before
// the first.
int lastSceneNumber();

// 0 to go on, nonzero when the production has reached its end.
int runDemoFrame();

// The tall picture strip, its centre at height offset - 1 (in viewport heights).
void drawScrollStrip(float offset);

// The dancer that a city-scene value shows: 1 -> 0, 2 -> 1, 3 -> 2, 5 and 6 -> 0, 7 -> 2.
// Non-integral values show the dancer of their whole scene number.
int cityDancerIndex(float scene);
