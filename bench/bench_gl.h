// A hidden GLFW window with a current context for the benchmarks that need GL: GLEW loaded
// and the demo's fixed GL state set. Made once per process; later calls return it.
#pragma once

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/window.h" // Required for: GLFWwindow, setFixedGlState

inline GLFWwindow* benchGlContext(int width, int height)
{
    static GLFWwindow* window = nullptr;
    if (window || !glfwInit())
        return window;
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 32);
    window = glfwCreateWindow(width, height, "tanvelo bench", nullptr, nullptr);
    if (!window)
        return nullptr;
    glfwMakeContextCurrent(window);
    glewExperimental = GL_TRUE;
    glewInit();
    setFixedGlState();
    return window;
}
