// A hidden GLFW window with a current GL context, shared by all GL tests of one process,
// and helpers for reading what the engine logged.
#pragma once

#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include <vector>

struct GLFWwindow;

// Creates the window and context on first use (GLEW loaded, the engine's fixed GL state
// set); later calls return the same window. Null when no display can be opened.
GLFWwindow* ensureGlContext(int width = 640, int height = 360);

// Whole contents of a file, empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Truncates demo.log in the working directory, so a test sees only what it caused.
void clearLog();
std::string readLog();

// One level of a GL_TEXTURE_2D read back as RGBA bytes.
struct TextureLevel {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool operator==(const TextureLevel& other) const = default;
};
// Level 0 and every level below it that the texture has, down to 1 x 1.
std::vector<TextureLevel> readTextureLevels(unsigned int texture);

// An off-screen RGBA8 target with a 24-bit depth buffer. make binds it and sets the viewport
// to its size (false when incomplete); free unbinds it and gives back the window's viewport.
struct OffscreenTarget {
    unsigned int framebuffer = 0;
    unsigned int colour = 0;
    unsigned int depth = 0;
};
bool makeOffscreenTarget(OffscreenTarget& target, int width, int height);
void freeOffscreenTarget(OffscreenTarget& target);

// Base for tests that need GL: fails the test when no context can be made.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
};
