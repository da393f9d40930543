// A hidden GLFW window with a current GL context, shared by all GL tests of one process,
// and helpers for reading what the engine logged.
#pragma once

#include <gtest/gtest.h>
#include <string>

struct GLFWwindow;

// Creates the window and context on first use (GLEW loaded, the engine's fixed GL state
// set); later calls return the same window. Null when no display can be opened.
GLFWwindow* ensureGlContext(int width = 640, int height = 360);

// Whole contents of a file, empty when it cannot be read.
std::string readWholeFile(const std::string& path);

// Truncates demo.log in the working directory, so a test sees only what it caused.
void clearLog();
std::string readLog();

// Base for tests that need GL: fails the test when no context can be made.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
};
