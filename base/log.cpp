#include "base/log.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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

// Formatted on the stack up to this size; longer messages take a heap buffer.
constexpr size_t LOG_MESSAGE_SIZE = 1024;
// An unfinished line longer than this is written out unfinished.
constexpr size_t LOG_PENDING_SIZE = 1024;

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

// Several threads log (start-up work runs beside the main thread): one writer at a time, so
// that a line is never cut by another thread's text.
static std::mutex logLock;

// The unfinished line of this thread, held back until its line feed comes so that no other
// thread's line lands inside it. Plain storage, usable to the thread's very end.
struct PendingLine {
    char text[LOG_PENDING_SIZE];
    size_t length;
};
static thread_local PendingLine pendingLine;

// Appends both pieces to demo.log and stderr as one; 0 when the file cannot be opened.
static int writeLogText(const char* first, size_t firstLength, const char* second, size_t secondLength)
{
    std::lock_guard<std::mutex> hold(logLock);
    // Opened and closed per message, so everything logged is on disk if the process dies.
    FILE* file = std::fopen(GL_LOG_FILE, "a");
    if (!file) {
        std::fprintf(stderr, "ERROR: could not open GL_LOG_FILE %s file for appending\n", GL_LOG_FILE);
        return 0;
    }
    std::fwrite(first, 1, firstLength, file);
    std::fwrite(second, 1, secondLength, file);
    std::fwrite(first, 1, firstLength, stderr);
    std::fwrite(second, 1, secondLength, stderr);
    std::fclose(file);
    return 1;
}

// Writes what the thread left unfinished when it ends.
struct PendingLineFlush {
    ~PendingLineFlush()
    {
        if (pendingLine.length > 0)
            writeLogText(pendingLine.text, pendingLine.length, "", 0);
        pendingLine.length = 0;
    }
};
static thread_local PendingLineFlush pendingLineFlush;

static int holdUnfinished(const char* text, size_t length)
{
    if (length == 0)
        return 1;
    (void)&pendingLineFlush; // registers the flush at this thread's end
    PendingLine& pending = pendingLine;
    if (pending.length + length > sizeof pending.text) {
        // Too long to hold: out as it is.
        int written = writeLogText(pending.text, pending.length, text, length);
        pending.length = 0;
        return written;
    }
    std::memcpy(pending.text + pending.length, text, length);
    pending.length += length;
    return 1;
}

int logMessage(const char* format, ...)
{
    if (threadQuiet) {
        ++threadDropped;
        return 1;
    }
    char local[LOG_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    int formatted = std::vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (formatted < 0)
        return 0;
    size_t length = (size_t)formatted;
    const char* text = local;
    std::string large;
    if (length >= sizeof local) {
        large.resize(length + 1);
        va_start(args, format);
        std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        text = large.data();
    }

    size_t complete = length;
    while (complete > 0 && text[complete - 1] != '\n')
        --complete;
    if (complete == 0)
        return holdUnfinished(text, length);
    PendingLine& pending = pendingLine;
    int written = writeLogText(pending.text, pending.length, text, complete);
    pending.length = 0;
    holdUnfinished(text + complete, length - complete);
    return written;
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
