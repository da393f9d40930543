#include "base/log.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

//----------------------------------------------------------------------------------
// Log file
//----------------------------------------------------------------------------------

static const char LOG_LOGO[] =
    "  _____ _   _  ___   _____ _    ___         \n"
    " |_   _/_\\ | \\| \\ \\ / / __| |  / _ \\        \n"
    "   | |/ _ \\| .` |\\ V /| _|| |_| (_) |       \n"
    "   |_/_/ \\_\\_|\\_| \\_/ |___|____\\___/  demo  \n"
    "  ------------------------------------------\n"
    "\n";

int writeLogHeader()
{
    FILE* file = std::fopen(GL_LOG_FILE, "w");
    if (!file)
        return 0;
    std::fputs(LOG_LOGO, file);
    std::fclose(file);
    return 1;
}

static thread_local int threadQuiet = 0;
static thread_local int threadDropped = 0;

void setThreadLogQuiet(int quiet)
{
    threadQuiet = quiet;
    threadDropped = 0;
}

int threadQuietMessages()
{
    return threadDropped;
}

static thread_local char* threadCapture = nullptr;
static thread_local int threadCaptureSize = 0;

void setThreadLogCapture(char* buffer, int size)
{
    threadCapture = size > 0 ? buffer : nullptr;
    threadCaptureSize = size;
    if (threadCapture)
        threadCapture[0] = 0;
}

int logMessage(const char* format, ...)
{
    if (threadQuiet) {
        ++threadDropped;
        return 1;
    }
    if (threadCapture) {
        size_t used = std::strlen(threadCapture);
        if (used + 1 < (size_t)threadCaptureSize) {
            va_list args;
            va_start(args, format);
            std::vsnprintf(threadCapture + used, (size_t)threadCaptureSize - used, format, args);
            va_end(args);
        }
    }
    // Opened and closed per message, so everything logged is on disk if the process dies.
    FILE* file = std::fopen(GL_LOG_FILE, "a");
    if (!file) {
        std::fprintf(stderr, "ERROR: could not open GL_LOG_FILE %s file for appending\n", GL_LOG_FILE);
        return 0;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fclose(file);
    return 1;
}

void logBanner()
{
    logMessage("                TANVELO Engine V.0.1\n");
    logMessage("----------------------------------------------------\n");
    logMessage("by Vok/RW^Vemix                         Warning:WIP!\n");
    logMessage("----------------------------------------------------\n");
    logMessage("\n");
}

//----------------------------------------------------------------------------------
// GL diagnostics
//----------------------------------------------------------------------------------

struct GlParam {
    GLenum value;
    const char* name;
};

static const GlParam GL_INT_PARAMS[] = {
    {GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS"},
    {GL_MAX_CUBE_MAP_TEXTURE_SIZE, "GL_MAX_CUBE_MAP_TEXTURE_SIZE"},
    {GL_MAX_DRAW_BUFFERS, "GL_MAX_DRAW_BUFFERS"},
    {GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, "GL_MAX_FRAGMENT_UNIFORM_COMPONENTS"},
    {GL_MAX_TEXTURE_IMAGE_UNITS, "GL_MAX_TEXTURE_IMAGE_UNITS"},
    {GL_MAX_TEXTURE_SIZE, "GL_MAX_TEXTURE_SIZE"},
    {GL_MAX_VARYING_FLOATS, "GL_MAX_VARYING_FLOATS"},
    {GL_MAX_VERTEX_ATTRIBS, "GL_MAX_VERTEX_ATTRIBS"},
    {GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, "GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS"},
    {GL_MAX_VERTEX_UNIFORM_COMPONENTS, "GL_MAX_VERTEX_UNIFORM_COMPONENTS"},
};

static const char GL_PARAMS_SEPARATOR[] = " --------------------------------------------------\n";

void logGlParams()
{
    logMessage("Renderer: %s\n", (const char*)glGetString(GL_RENDERER));
    logMessage("OpenGL version supported %s\n", (const char*)glGetString(GL_VERSION));
    logMessage("%s", GL_PARAMS_SEPARATOR);
    logMessage("GL Context Params:\n");
    for (const GlParam& param : GL_INT_PARAMS) {
        GLint v = 0;
        glGetIntegerv(param.value, &v);
        logMessage("%s %i\n", param.name, v);
    }
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    logMessage("%s %i %i\n", "GL_MAX_VIEWPORT_DIMS", dims[0], dims[1]);
    GLboolean stereo = 0;
    glGetBooleanv(GL_STEREO, &stereo);
    logMessage("%s %u\n", "GL_STEREO", (unsigned int)stereo);
    logMessage("%s", GL_PARAMS_SEPARATOR);
}

void checkGlError()
{
    // Only the first pending error: the next check reports the next one.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        logMessage("GL ERROR #%i : %s\n", (int)error, (const char*)gluErrorString(error));
}
