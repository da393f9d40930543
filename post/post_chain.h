// The image-space filter bank: a pyramid of targets from 1/4 to 1/128 of the render size,
// separable Gaussian blurs for the first four levels, downsample, bright-pass and combine
// programs, and bloom built from them. Created once at start-up and never released.
#pragma once

#include "assets/shader.h" // Required for: ShaderProgram

constexpr int POST_LEVELS = 6;
constexpr int BLUR_KERNELS = 4;
constexpr int BLUR_PROGRAM_COUNT = 2 * BLUR_KERNELS;

extern const float BLUR_FALLOFFS[BLUR_KERNELS]; // radii 5, 10, 15, 17
extern const float BLOOM_COEFFICIENTS[4];       // weights of blur levels 0-3 in the combine

// Render-target indexes; -1 until initPostProcessing.
extern int bloomFinalTarget;
extern int bloomPreviousTarget;
extern int spareFullTarget;
extern int downTargets[POST_LEVELS];
extern int blurTargets[POST_LEVELS];
extern int blurTempTargets[POST_LEVELS];

// 2k: horizontal, 2k + 1: vertical, for kernel k at the size of pyramid level k.
extern ShaderProgram blurPrograms[BLUR_PROGRAM_COUNT];
extern ShaderProgram bloomCombineProgram;
extern ShaderProgram downsampleProgram;
extern ShaderProgram brightPassProgram;

extern const char BLOOM_COMBINE_VERTEX_SOURCE[];
extern const char BLOOM_COMBINE_FRAGMENT_SOURCE[];
extern const char DOWNSAMPLE_VERTEX_SOURCE[];
extern const char DOWNSAMPLE_FRAGMENT_SOURCE[];
extern const char BRIGHT_PASS_VERTEX_SOURCE[];
extern const char BRIGHT_PASS_FRAGMENT_SOURCE[];

// 21 targets (three full-size, then down/blur/temp per level) and the 11 programs.
void initPostProcessing(int width, int height);
void createPostPrograms(int width, int height);

// Blurs source into destination through temp; programIndex is an even index of
// blurPrograms (others are refused).
void blurPass(int source, int destination, int temp, int programIndex);
// The weighted sum of blur levels 0-3 of source, times amount. A destination of 0 means the
// framebuffer bound at the call.
void bloomPass(int source, int destination, float amount);
// strength passes of bloom, chained; a fractional strength cross-fades the last two.
void applyBloom(int source, int destination, float amount, float strength);
// Full-viewport combine of the four targets' colour textures through bloomCombineProgram.
void drawFullscreenTargets(const int targetIndexes[4]);
