// Separable Gaussian blur programs written as GLSL text at start-up: every fetch offset and
// weight is a literal, and neighbouring taps share one bilinear fetch. Builds the programs
// through loadShaderProgram; knows nothing of render targets.
#pragma once

#include <string>

#include "assets/shader.h" // Required for: ShaderProgram

// Vertex stage shared by every generated program.
extern const char BLUR_VERTEX_SOURCE[];

// 2 * radius + 1 weights summing to 1, tap j - radius at index j; free with delete[].
// Null (radius 0) for a falloff that is not a positive number.
float* gaussianWeights(float falloff, int* radius);

// The fragment text for one direction (vertical 0: along x) and image size in pixels.
std::string blurFragmentSource(const float* weights, int radius, int vertical, int width, int height);

// Compiles the text above with BLUR_VERTEX_SOURCE; does not free weights. 0 without weights.
ShaderProgram generateBlurProgram(const float* weights, int radius, int vertical, int width, int height);

// loadShaderProgram from memory for an image-pass program, whose position and texture
// coordinate attributes are PosAttribute and TexAttribute. The overlay quad feeds locations
// 0 and 1, which loadShaderProgram binds only for the mesh names; a linked program that got
// other locations is relinked with the two names bound there. Returns the same name.
ShaderProgram loadImagePassProgram(const char* vertexSource, const char* fragmentSource);

// Triangular kernel of count weights summing to 1; free with delete[]. Null for count < 1.
float* tentWeights(int count);
