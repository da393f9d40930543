#include "base/log.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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
// How long another thread's text waits for a line that one thread has left open.
constexpr int LOG_LINE_WAIT_MS = 1000;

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

// Several threads log (start-up work runs beside the main thread). One writer at a time, and a
// line one thread has begun is not cut by another's text: that thread waits until the line is
// finished, or the time-out has passed (a line left open so long joins the next text, as any
// message without a line feed does). Each thread writes its own text, so its order is kept,
// and with one thread logging nothing ever waits.
static struct {
    std::mutex lock;
    std::condition_variable lineFinished;
    int unfinishedBy; // thread whose line is open in the file, 0 for none
} logShared;

static std::atomic<int> logThreadCount{0};
static thread_local int logThreadId = 0;

static int thisLogThread()
{
    if (logThreadId == 0)
        logThreadId = ++logThreadCount;
    return logThreadId;
}

// Appends to demo.log and stderr; 0 when the file cannot be opened. Called under the lock.
static int writeLogText(const char* text, size_t length)
{
    // Opened and closed per message, so everything logged is on disk if the process dies.
    FILE* file = std::fopen(GL_LOG_FILE, "a");
    if (!file) {
        std::fprintf(stderr, "ERROR: could not open GL_LOG_FILE %s file for appending\n", GL_LOG_FILE);
        return 0;
    }
    std::fwrite(text, 1, length, file);
    std::fwrite(text, 1, length, stderr);
    std::fclose(file);
    return 1;
}

static int writeFromThread(int thread, const char* text, size_t length)
{
    std::unique_lock<std::mutex> hold(logShared.lock);
    if (logShared.unfinishedBy != 0 && logShared.unfinishedBy != thread)
        logShared.lineFinished.wait_for(hold, std::chrono::milliseconds(LOG_LINE_WAIT_MS),
                                        [] { return logShared.unfinishedBy == 0; });
    int written = writeLogText(text, length);
    if (length == 0)
        return written;
    if (text[length - 1] == '\n') {
        logShared.unfinishedBy = 0;
        logShared.lineFinished.notify_all();
    } else {
        logShared.unfinishedBy = thread;
    }
    return written;
}

// A thread that ends inside its line holds nobody up.
struct LogThreadEnd {
    ~LogThreadEnd()
    {
        std::lock_guard<std::mutex> hold(logShared.lock);
        if (logShared.unfinishedBy == logThreadId) {
            logShared.unfinishedBy = 0;
            logShared.lineFinished.notify_all();
        }
    }
};
static thread_local LogThreadEnd logThreadEnd;

static thread_local char* threadCapture = nullptr;
static thread_local int threadCaptureSize = 0;

void setThreadLogCapture(char* buffer, int size)
{
    threadCapture = size > 0 ? buffer : nullptr;
    threadCaptureSize = size;
    if (threadCapture)
        threadCapture[0] = 0;
}

// The message after what the thread's capture holds, cut to its size.
static void captureText(const char* text, size_t length)
{
    size_t used = std::strlen(threadCapture);
    size_t room = (size_t)threadCaptureSize - 1 - used;
    size_t take = length < room ? length : room;
    std::memcpy(threadCapture + used, text, take);
    threadCapture[used + take] = 0;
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
    if (threadCapture)
        captureText(text, length);
    if (length > 0 && text[length - 1] != '\n')
        (void)&logThreadEnd; // registers the check at this thread's end
    return writeFromThread(thisLogThread(), text, length);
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
