#include "app/window.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "app/options.h"
#include "app/setup_dialog.h"
#include "assets/shader.h"    // Required for: compileDefaultShader
#include "base/log.h"         // Required for: writeLogHeader, logBanner, logMessage, logGlParams
#include "base/window_size.h" // Required for: windowWidth, windowHeight
#include "render/camera.h"    // Required for: GLFWwindow, onKey, setCameraStartValues, setCameraAspect

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

int fullscreen = 0;
GLFWwindow* demoWindow = nullptr;

//----------------------------------------------------------------------------------
// Module Functions Definition
//----------------------------------------------------------------------------------

void setFixedGlState()
{
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CW);
    // The blend function stays at its default until a material sets one.
    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

// The window settings from the command line, or from the setup dialog. 0 on Cancel.
static int chooseSettings(WindowSettings* settings)
{
    if (options.skipDialog) {
        if (options.width > 0 && options.height > 0) {
            settings->width = options.width;
            settings->height = options.height;
        }
        settings->windowed = options.windowed;
        return 1;
    }
    // A dialog that cannot be shown leaves the settings as they stand.
    return showSetupDialog(settings) != 0;
}

static void blankBuffers()
{
    for (int i = 0; i < 2; ++i) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glfwSwapBuffers(demoWindow);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

int initWindow()
{
    // The log starts afresh with its header.
    writeLogHeader();
    logBanner();

    if (!glfwInit()) {
        logMessage("ERROR: could not start GLFW3\n");
        return 0;
    }

    // Desktop size, 32-bit colour, windowed.
    WindowSettings settings = {640, 360, 32, 1};
    if (const GLFWvidmode* desktop = glfwGetVideoMode(glfwGetPrimaryMonitor())) {
        settings.width = desktop->width;
        settings.height = desktop->height;
    }

    // Cancel ends the start-up with nothing logged.
    if (!chooseSettings(&settings))
        return 0;

    fullscreen = settings.windowed ? 0 : 1;
    windowWidth = settings.width;
    windowHeight = settings.height;

    // Nothing but the depth bits: context, profile and colour bits are GLFW's defaults.
    glfwWindowHint(GLFW_DEPTH_BITS, 32);

    if (fullscreen)
        demoWindow = glfwCreateWindow(windowWidth, windowHeight, "Fullscreen, yay!", glfwGetPrimaryMonitor(), nullptr);
    else
        demoWindow = glfwCreateWindow(windowWidth, windowHeight, "TANVELO Engine V.0.1", nullptr, nullptr);
    if (!demoWindow) {
        logMessage("ERROR: could not open window with GLFW3\n");
        glfwTerminate();
        return 0;
    }

    glfwMakeContextCurrent(demoWindow);
    glfwSetWindowSizeCallback(demoWindow, onWindowSize);
    glfwSetKeyCallback(demoWindow, onKey);
    // A quick Escape tap between two slow frames must still end the demo.
    glfwSetInputMode(demoWindow, GLFW_STICKY_KEYS, GLFW_TRUE);

    // The result is not looked at; the capabilities are checked after the report.
    glewExperimental = GL_TRUE;
    glewInit();

    // The context report, then what the demo cannot run without.
    logGlParams();
    if (!GLEW_VERSION_2_0 || !(GLEW_ARB_framebuffer_object || GLEW_EXT_framebuffer_object)) {
        logMessage("ERROR: OpenGL 2.0 with framebuffer objects is required\n");
        glfwTerminate();
        demoWindow = nullptr;
        return 0;
    }

    setFixedGlState();
    compileDefaultShader();
    setCameraStartValues(windowWidth, windowHeight);

    // Both buffers black before the first frame is presented.
    blankBuffers();
    return 1;
}

void onWindowSize(GLFWwindow* window, int width, int height)
{
    windowWidth = width;
    windowHeight = height;
    glViewport(0, 0, width, height);
    setCameraAspect(width, height);
}
