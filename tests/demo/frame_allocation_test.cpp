// Counts the heap allocations that our own code makes while the production's frame runs.
// malloc and operator new are replaced for this test binary; a call counts when it comes
// from code linked into the executable (the engine), not from the GL driver's libraries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "demo/sequencer.h"
#include "scene_fixture.h"
#include "timeline/sync_tracks.h"

#if !defined(__SANITIZE_ADDRESS__)

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
extern char __executable_start;
extern char etext;
}

namespace {
bool counting = false;
int ourAllocations = 0;

inline void noteCaller(void* caller)
{
    if (counting && caller >= (void*)&__executable_start && caller < (void*)&etext)
        ++ourAllocations;
}
} // namespace

extern "C" void* malloc(size_t size)
{
    noteCaller(__builtin_return_address(0));
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    noteCaller(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, size_t size)
{
    noteCaller(__builtin_return_address(0));
    return __libc_realloc(p, size);
}
extern "C" void free(void* p)
{
    __libc_free(p);
}
void* operator new(size_t size)
{
    noteCaller(__builtin_return_address(0));
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        std::abort();
    return p;
}
void* operator new[](size_t size)
{
    noteCaller(__builtin_return_address(0));
    void* p = __libc_malloc(size ? size : 1);
    if (!p)
        std::abort();
    return p;
}
void operator delete(void* p) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p) noexcept
{
    __libc_free(p);
}
void operator delete(void* p, size_t) noexcept
{
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    __libc_free(p);
}

class FrameAllocationTest : public SceneTest {};

TEST_F(FrameAllocationTest, HundredFramesOfEverySceneAllocateNothing)
{
    postWidth = windowWidth;
    postHeight = windowHeight;
    // One of each kind of frame: the strip, the city, the city with a picture, the TVs with
    // and without the dancer, the balls.
    const float scenes[] = {-3.0f, 1.0f, 6.0f, 4.0f, 11.0f, 10.0f};
    for (float scene : scenes) {
        previousScene = -1;
        trackValues[0] = scene;
        trackValues[1] = 0.5f;
        runDemoFrame(); // the first frame of a scene may warm caches up
        ourAllocations = 0;
        counting = true;
        for (int i = 0; i < 100; ++i) {
            trackValues[1] = 0.5f + 0.01f * i;
            runDemoFrame();
        }
        counting = false;
        EXPECT_EQ(ourAllocations, 0) << "scene " << scene;
    }
}

TEST(FrameAllocationCounter, SeesAnAllocationOfOurOwn)
{
    ourAllocations = 0;
    counting = true;
    void* volatile p = std::malloc(16);
    char* volatile q = new char[8];
    counting = false;
    std::free(p);
    delete[] q;
    EXPECT_EQ(ourAllocations, 2);
}

#endif
