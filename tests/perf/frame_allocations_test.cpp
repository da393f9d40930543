// The player allocates nothing per frame. This binary replaces malloc, calloc and realloc (and
// so operator new, which calls them) with counting wrappers around glibc's own allocator; while
// counting is armed, each allocation's call stack says whose it is: the first frame outside
// the C and C++ run-time libraries is either in this executable (the engine and the
// production, linked in statically) or in a library such as the GL driver.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/options.h"
#include "assets/mesh.h"
#include "app/startup.h"
#include "base/demo_clock.h"
#include "demo/sequencer.h"
#include "support/gl_context.h"
#include "timeline/sync_tracks.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

namespace {

constexpr int MAX_STACK = 48;

struct Counter {
    std::atomic<int> armed;
    std::atomic<long> ours;
    std::atomic<long> others;
    void* firstStack[MAX_STACK]; // the first allocation of ours, for the message
    int firstDepth;
};
Counter counter;
thread_local int insideHook;

bool isRuntimeLibrary(const char* path)
{
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return std::strncmp(name, "libc.so", 7) == 0 || std::strncmp(name, "libstdc++", 9) == 0 ||
           std::strncmp(name, "libgcc_s", 8) == 0 || std::strncmp(name, "libm.so", 7) == 0;
}

const void* executableBase()
{
    static const void* base = [] {
        Dl_info info{};
        dladdr((void*)&executableBase, &info);
        return (const void*)info.dli_fbase;
    }();
    return base;
}

// caller: the return address of the replaced function, where the walk starts.
__attribute__((noinline)) void noteAllocation(void* caller)
{
    if (!counter.armed || insideHook)
        return;
    insideHook = 1;
    void* stack[MAX_STACK];
    int depth = backtrace(stack, MAX_STACK);
    int first = 0;
    while (first < depth && stack[first] != caller)
        ++first;
    if (first == depth)
        first = 2; // this hook, then the replaced function
    bool ours = false;
    for (int i = first; i < depth; ++i) {
        Dl_info info{};
        if (!dladdr(stack[i], &info) || !info.dli_fname)
            break;
        if (info.dli_fbase == executableBase()) {
            ours = true;
            break;
        }
        if (!isRuntimeLibrary(info.dli_fname))
            break;
    }
    if (ours) {
        if (counter.ours++ == 0) {
            depth -= first;
            std::memmove(stack, stack + first, sizeof(void*) * depth);
            std::memcpy(counter.firstStack, stack, sizeof(void*) * depth);
            counter.firstDepth = depth;
        }
    } else {
        ++counter.others;
    }
    insideHook = 0;
}

} // namespace

extern "C" __attribute__((noinline)) void* malloc(size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_malloc(size);
}

extern "C" __attribute__((noinline)) void* calloc(size_t count, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_calloc(count, size);
}

extern "C" __attribute__((noinline)) void* realloc(void* pointer, size_t size)
{
    noteAllocation(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

namespace {

// The frame loop's body at a chosen demo time: the frame begin, then the clock and the tracks
// set to that time as a capture sets them, then the production's frame.
void playFrameAt(float seconds)
{
    beginFrame();
    setDemoTime(seconds);
    evaluateSyncTracks();
    runDemoFrame();
}

} // namespace

// The count itself: the mesh parser's arrays are the engine's, GL's own objects are not.
TEST(FrameAllocations, CountTellsTheEngineFromLibraries)
{
    ASSERT_NE(ensureGlContext(), nullptr);
    const char text[] = "BOF1\n3 1\n0 0 0\n0 0 0 0 0 0\n1 1 0 0 1 0\n2 0 1 0 0 1\n0 0 1 2\n";
    counter.ours = counter.others = 0;
    counter.armed = 1;
    MeshData data = {};
    int parsed = parseMeshText(&data, text, sizeof text - 1, "count.bof");
    long afterParse = counter.ours;
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 1 << 20, nullptr, GL_STATIC_DRAW);
    glFinish();
    counter.armed = 0;
    ASSERT_EQ(parsed, 1);
    EXPECT_GE(afterParse, 2); // vertices and indices
    EXPECT_EQ(counter.ours.load(), afterParse);
    EXPECT_GT(counter.others.load(), 0); // the driver's buffer storage
    glDeleteBuffers(1, &buffer);
    std::free(data.vertices);
    std::free(data.indices);
    counter.ours = counter.others = 0;
}

TEST(FrameAllocations, ProductionFramesAllocateNothing)
{
    ASSERT_EQ(symlink(TEST_DATA_DIR, "data"), 0) << "cannot link the production's data";
    char* argv[] = {(char*)"tanvelo", (char*)"--size", (char*)"640x360", (char*)"--windowed"};
    ASSERT_EQ(parseOptions(4, argv, &options), OPTIONS_RUN);
    ASSERT_EQ(startDemo(), 1);

    // One demo time in the middle of each stretch of one scene, up to the end of the production.
    float times[64];
    int timeCount = 0;
    int scene = -1000;
    float stretchStart = 0;
    for (float t = 0; t < 600 && timeCount < 64; t += 0.25f) {
        evaluateSyncTracksAt(t);
        int now = (int)trackValues[0];
        if (now != scene) {
            if (scene != -1000 && timeCount < 64)
                times[timeCount++] = (stretchStart + t) * 0.5f;
            scene = now;
            stretchStart = t;
        }
        if (now == -1 && trackValues[1] == -1.0f)
            break;
    }
    ASSERT_GT(timeCount, 3);

    // Twice unarmed: first uses (shader variants, texture storage) are not frames.
    backtrace(counter.firstStack, 1); // loads the unwinder outside the count
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < timeCount; ++i)
            playFrameAt(times[i]);
    counter.armed = 1;
    for (int i = 0; i < timeCount; ++i)
        playFrameAt(times[i]);
    counter.armed = 0;

    std::printf(
        "%d frames over every stretch of the production: %ld allocations by the engine, "
        "%ld by libraries\n",
        timeCount, counter.ours.load(), counter.others.load());
    if (counter.ours) {
        std::fprintf(stderr, "first allocation by the engine:\n");
        backtrace_symbols_fd(counter.firstStack, counter.firstDepth, STDERR_FILENO);
    }
    EXPECT_EQ(counter.ours.load(), 0);
}
