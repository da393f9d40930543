// Screen-space rectangles: flat or textured, tinted by a packed 0xRRGGBBAA colour, under a
// blend mode, optionally through a caller's program. The only 2D drawing path; it draws one
// static quad mesh through the mesh binding with no camera. Also the 16:9 letterbox bars.
#pragma once

#include "assets/mesh.h"    // Required for: Mesh
#include "assets/shader.h"  // Required for: ShaderProgram
#include "assets/texture.h" // Required for: Texture
#include "render/material.h"

constexpr int OVERLAY_MAX_TEXTURES = 5;

// Covers the whole viewport untransformed, texture coordinate (0, 0) at the bottom left.
// Buffers, attribute table and program are filled by the first overlay draw.
extern Mesh overlayQuad;
extern ShaderProgram defaultOverlayProgram; // 0 until the first overlay draw
// While not -1.0, replaces the alpha of every overlay colour.
extern float overlayAlphaOverride;

extern const char OVERLAY_VERTEX_SOURCE[];
extern const char OVERLAY_FRAGMENT_SOURCE[];

// Draws a rectangle centred at (x, y) of full size (width, height), all fractions of the
// viewport with (0, 0) at the bottom left. Texture i goes to sampler "tex%i"; handles of 0
// and -1 are none, and count is clamped to 0..5. A program of 0 or less selects the default.
// Depth test, blend mode and currentCamera are as before once it returns.
void drawOverlay(const Texture* textures, int count, float x, float y, float width, float height, unsigned int colour,
                 int blendMode, ShaderProgram program);
// drawOverlay over the whole viewport, untinted: how render targets are copied and combined.
void drawFullScreenOverlay(const Texture* textures, int count, int blendMode, ShaderProgram program);

// Opaque black bars at the bottom and top so that the picture between them is 16:9; nothing
// when the viewport is wider than that. The shape is the current camera's aspect (the
// viewport's when there is no current camera).
void drawLetterbox();
