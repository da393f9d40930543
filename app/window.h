// The demo window and its GL context: the setup dialog (or the command line) chooses the
// size and mode, then the context report, the fixed GL state every module assumes, the
// default 3D program and the camera's start values. The size callback keeps the window
// size (base/window_size.h), the viewport and the camera's aspect current.
#pragma once

struct GLFWwindow;

// 1 when the window was opened fullscreen.
extern int fullscreen;
// Held for the whole run; frames and the loader's progress display present through it.
extern GLFWwindow* demoWindow;

// 1 when window, context and GL state are ready; 0 on failure or Cancel (then shut down).
int initWindow();

// The fixed GL state: depth test (GL_LESS), back faces culled with clockwise front faces,
// blending on, seamless cube-map filtering.
void setFixedGlState();

// The GLFW window-size callback.
void onWindowSize(GLFWwindow* window, int width, int height);
