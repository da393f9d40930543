/*
 * Opens the demo's real window and checks the state that start-up leaves behind: GL settings,
 * shader, camera and log, then the resize callback and the first frames. The fixture sets the
 * global options that initWindow and startDemo work from, and the results are read back from
 * globals such as demoWindow, windowWidth and currentCamera. A GL context that can be created is
 * needed for these tests.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <string>

#include "base/log.h"
#include "app/options.h"
#include "app/startup.h"
#include "app/window.h"
#include "base/demo_clock.h"
#include "base/window_size.h"
#include "assets/descriptor.h"
#include "assets/shader.h"
#include "render/camera.h"
#include "support/gl_context.h"

namespace {

// initWindow opens the demo's own window; the shared test context is made current again after.
class DemoWindowTest : public ::testing::Test {
protected:
    // The four values are skipDialog, width, height and windowed: no dialog, and a small 320 x 180
    // window.
    void SetUp() override { options = Options{1, 320, 180, 1}; }
    // Destroying the window takes its GL context along, so another one has to be made current or
    // later GL tests would run without any. Clearing demoWindow keeps a stale pointer from being
    // destroyed twice.
    void TearDown() override
    {
        if (demoWindow)
            glfwDestroyWindow(demoWindow);
        demoWindow = nullptr;
        if (GLFWwindow* shared = ensureGlContext())
            glfwMakeContextCurrent(shared);
    }
};

GLint glInteger(GLenum name)
{
    // A query that GL rejects leaves value alone, so -1 comes back and fails the comparison.
    GLint value = -1;
    glGetIntegerv(name, &value);
    return value;
}

} // namespace

TEST_F(DemoWindowTest, InitWindowSetsUpContextStateShaderAndCamera)
{
    ASSERT_EQ(initWindow(), 1) << readLog();
    ASSERT_NE(demoWindow, nullptr);
    EXPECT_EQ(glfwGetCurrentContext(), demoWindow);
    EXPECT_EQ(windowWidth, 320);
    EXPECT_EQ(windowHeight, 180);
    EXPECT_EQ(fullscreen, 0);
    int width = 0, height = 0;
    glfwGetWindowSize(demoWindow, &width, &height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 180);

    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glInteger(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(glInteger(GL_CULL_FACE_MODE), GL_BACK);
    // Clockwise is not GL's default; with back faces culled, the wrong setting would hide the
    // outside of the meshes.
    EXPECT_EQ(glInteger(GL_FRONT_FACE), GL_CW);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glInteger(GL_BLEND_SRC_RGB), GL_ONE) << "the blend function is left at its default";
    EXPECT_EQ(glInteger(GL_BLEND_DST_RGB), GL_ZERO);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_SEAMLESS));
    EXPECT_GE(glInteger(GL_DEPTH_BITS), 24);

    GLfloat clear[4] = {-1, -1, -1, -1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.0f);
    EXPECT_EQ(clear[3], 1.0f);
    unsigned char pixel[4] = {9, 9, 9, 9};
    // The middle pixel of the 320 x 180 window.
    glReadPixels(160, 90, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0] + pixel[1] + pixel[2], 0) << "the window starts black";

    ASSERT_GT(defaultShader, 0);
    EXPECT_EQ(glInteger(GL_CURRENT_PROGRAM), defaultShader);
    ASSERT_NE(currentCamera, nullptr);
    // aspect is height over width here: 180 / 320 = 0.5625.
    EXPECT_EQ(currentCamera->aspect, 0.5625f);
    EXPECT_EQ(currentCamera->fieldOfView, 70.0f);
    EXPECT_EQ(currentCamera->nearPlane, 0.1f);
    EXPECT_EQ(currentCamera->farPlane, 500.0f);

    std::string log = readLog();
    const std::string banner = "                TANVELO Engine V.0.1\n";
    size_t bannerAt = log.find("\n\n" + banner);
    ASSERT_NE(bannerAt, std::string::npos) << log;
    // Requires the first "Renderer: " to begin a line. If the text is missing both searches give
    // npos, and npos + 1 wraps to 0, so the check still fails.
    EXPECT_EQ(log.find("Renderer: "), log.find("\nRenderer: ") + 1);
    EXPECT_GT(log.find("Renderer: "), bannerAt);
    const std::string tail = " --------------------------------------------------\nCompiling default 3D shader...\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << "nothing else is logged on a clean start";
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos);
}

TEST_F(DemoWindowTest, SizeCallbackKeepsViewportSizeAndAspect)
{
    ASSERT_EQ(initWindow(), 1);
    // The order matters: 800 x 0 has no usable ratio and must keep the 1.0 left by 400 x 400
    // before it.
    struct Case {
        int width, height;
        float aspect;
    } cases[] = {{1280, 720, 0.5625f}, {400, 400, 1.0f}, {800, 0, 1.0f}, {1000, 250, 0.25f}};
    for (const Case& c : cases) {
        // Cleared for each case, so the callback has to set it again, even for a height of zero.
        currentCamera->dirty = 0;
        onWindowSize(demoWindow, c.width, c.height);
        EXPECT_EQ(windowWidth, c.width);
        EXPECT_EQ(windowHeight, c.height);
        GLint viewport[4] = {-1, -1, -1, -1};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[0], 0);
        EXPECT_EQ(viewport[1], 0);
        EXPECT_EQ(viewport[2], c.width);
        EXPECT_EQ(viewport[3], c.height);
        EXPECT_EQ(currentCamera->aspect, c.aspect) << c.width << "x" << c.height << " (zero keeps the last)";
        EXPECT_EQ(currentCamera->dirty, 1);
    }
}

TEST_F(DemoWindowTest, StartDemoStartsTheClockAndFramesBegin)
{
    ASSERT_EQ(startDemo(), 1);
    EXPECT_EQ(currentDescriptor, &demoDescriptor);
    // 0 means the demo goes on; once a close is requested the result is non-zero.
    EXPECT_EQ(beginFrame(), 0);
    EXPECT_GE(demoTime, 0.0f);
    EXPECT_EQ(frameDelta, demoTime) << "the first frame's delta is the demo time";
    EXPECT_EQ(beginFrame(), 0);
    glfwSetWindowShouldClose(demoWindow, GLFW_TRUE);
    EXPECT_NE(beginFrame(), 0);
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos);
}
