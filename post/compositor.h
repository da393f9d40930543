// The scene compositor: runs a scene's prepare and draw callbacks through two stages of
// reflection capture (a cube environment map and a mipmapped 2D image each), the final view
// into the half-float scene target, and presents that target through the sRGB program.
#pragma once

#include "assets/shader.h" // Required for: ShaderProgram

// Rewires the scene's meshes for pass 0, 1 or 2.
typedef void (*ScenePrepare)(int pass);
// userData is the capture point (a Vec3) with face 0-5 (+X, -X, +Y, -Y, +Z, -Z), or null
// with face -1 for the view through the current camera. The callback clears colour and
// depth itself, must not change the framebuffer binding and must leave currentCamera as
// it found it.
typedef void (*SceneDraw)(void* userData, int face);

// The sRGB program the finished frame is presented through, loaded by the production's asset
// table; 0 presents a plain copy.
extern ShaderProgram srgbShader;

// The size the post chain and the scene target were built for.
extern int postWidth;
extern int postHeight;

// Created by the production's data-processing step; -1 until then.
extern int envMapFirst;      // environment map of pass 0
extern int envMapSecond;     // environment map of pass 1
extern int firstPassTarget;  // quarter-size 2D image of pass 0
extern int secondPassTarget; // half-size 2D image of pass 1
extern int sceneTarget;      // full-size final view

// When set, the targets' mipmaps are not made again: the start-up warm-up, once the first
// scene has made the driver compile the mipmap programs of every kind of target.
extern int targetMipmapsSkipped;

// Draws the finished frame into the framebuffer and viewport in force at the call; both
// are restored afterwards. The draw callback runs 15 times.
void renderScene(ScenePrepare prepare, SceneDraw draw, void* userData);
// Six faces of the map at its own size, then its mipmaps. A free entry is refused.
void renderEnvironmentMap(int mapIndex, void* userData, SceneDraw draw);
// draw(null, -1) into the target, whose texture then becomes trilinear, repeating and
// mipmapped. An index that names no target is refused.
void renderMipmappedTarget(int targetIndex, SceneDraw draw);
