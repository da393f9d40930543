/*
 * Sets up one hidden window whose GL context the tests of a process share, and reads textures,
 * files and the log back for them. The context has to be current before the target and texture
 * helpers run, since they issue GL calls straight away. Those helpers leave their bindings and the
 * viewport changed, so freeing an off-screen target is what returns drawing to the window.
 */
#include "support/gl_context.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include "base/log.h"
#include "app/window.h"

namespace {
GLFWwindow* sharedWindow = nullptr;
bool triedOnce = false;
}

GLFWwindow* ensureGlContext(int width, int height)
{
    // The outcome of the first call is final: after a failure later calls return null at once
    // instead of retrying, and after a success their width and height are ignored.
    if (sharedWindow || triedOnce)
        return sharedWindow;
    triedOnce = true;
    glfwSetErrorCallback([](int code, const char* text) { std::fprintf(stderr, "GLFW error %d: %s\n", code, text); });
    // A busy X server now and then refuses a connection or a context: try a few times.
    for (int attempt = 0; attempt < 5 && !sharedWindow; ++attempt) {
        if (attempt > 0)
            usleep(200000);
        if (!glfwInit())
            continue;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        glfwWindowHint(GLFW_DEPTH_BITS, 32);
        sharedWindow = glfwCreateWindow(width, height, "tanvelo tests", nullptr, nullptr);
        // glfwInit does nothing while GLFW is still initialised, so only terminating here lets the
        // next attempt open a new display connection.
        if (!sharedWindow)
            glfwTerminate();
    }
    if (!sharedWindow)
        return nullptr;
    glfwMakeContextCurrent(sharedWindow);
    glewExperimental = GL_TRUE;
    glewInit();
    // glewInit can leave a GL error behind; draining the queue keeps it from being blamed on a
    // test.
    while (glGetError() != GL_NO_ERROR) {
    }
    setFixedGlState();
    glViewport(0, 0, width, height);
    return sharedWindow;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void clearLog()
{
    if (FILE* f = std::fopen(GL_LOG_FILE, "w"))
        std::fclose(f);
}

std::string readLog()
{
    return readWholeFile(GL_LOG_FILE);
}

bool makeOffscreenTarget(OffscreenTarget& target, int width, int height)
{
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glGenRenderbuffers(1, &target.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, target.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
    glGenRenderbuffers(1, &target.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth);
    glViewport(0, 0, width, height);
    // The target stays bound, and an incomplete one still owns its three objects until it is
    // freed.
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void freeOffscreenTarget(OffscreenTarget& target)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &target.framebuffer);
    glDeleteRenderbuffers(1, &target.colour);
    glDeleteRenderbuffers(1, &target.depth);
    // With the names back at 0, a second call deletes nothing, as GL ignores name 0.
    target = OffscreenTarget{};
    int width = 0, height = 0;
    if (sharedWindow)
        glfwGetFramebufferSize(sharedWindow, &width, &height);
    glViewport(0, 0, width, height);
}

void GlTest::SetUp()
{
    ASSERT_NE(ensureGlContext(), nullptr) << "no GL context: run the tests under Xvfb (./test.sh does)";
}

std::vector<TextureLevel> readTextureLevels(unsigned int texture)
{
    std::vector<TextureLevel> levels;
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0;; ++level) {
        TextureLevel l;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &l.width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &l.height);
        // A level that was never specified reports size 0, which ends a chain that stops early.
        if (l.width == 0 || l.height == 0)
            break;
        l.rgba.resize(size_t(l.width) * l.height * 4);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, l.rgba.data());
        // Stops before asking for a level beyond 1 x 1: an 8 x 2 texture gives 8 x 2, 4 x 1, 2 x 1
        // and 1 x 1.
        bool last = l.width == 1 && l.height == 1;
        levels.push_back(std::move(l));
        if (last)
            break;
    }
    return levels;
}
