// Off-screen rendering: a fixed pool of framebuffer targets (one 2D or cube colour texture,
// optional depth buffer) named everywhere by slot index, and a small table of mipmapped
// half-float cube environment maps. Needs a current GL context.
#pragma once

constexpr int MAX_RENDER_TARGETS = 64;
constexpr int MAX_ENVIRONMENT_MAPS = 4;
constexpr int ENVIRONMENT_MAP_SIZE = 512;

// Colour modes of initColor: 1 is RGBA8, other values below 0xFFFF RGB8, 0x10001 RGB16F,
// 0x10002 and every other value from 0xFFFF up RGBA16F.
constexpr int COLOR_RGBA8 = 1;
constexpr int COLOR_RGB16F = 0x10001;
constexpr int COLOR_RGBA16F = 0x10002;

// Depth modes of initColor and initCube; any value other than 0 and 2 means 16 bits.
constexpr int DEPTH_24 = 0;
constexpr int DEPTH_16 = 1;
constexpr int DEPTH_NONE = 2;

struct RenderTarget {
    int width;
    int height;
    unsigned int format;         // GL_RGB or GL_RGBA
    unsigned int internalFormat; // GL_RGB16F / GL_RGBA16F, or format for byte targets
    unsigned int pixelType;      // GL_UNSIGNED_BYTE or GL_FLOAT
    int framebuffer;             // GL names: -1 before creation, 0 after release
    int colorTexture;
    int depthBuffer;
    int savedFramebuffer; // what the last bindRenderTarget found bound
    int savedViewport[4];
};

struct EnvironmentMap {
    int size; // face edge in pixels; 0 marks a free entry
    int colorTexture;
    int depthBuffer;
    int framebuffer;
};

// Null marks a free slot. The records live in static storage owned by this module.
extern RenderTarget* renderTargets[MAX_RENDER_TARGETS];
extern EnvironmentMap environmentMaps[MAX_ENVIRONMENT_MAPS];

//----------------------------------------------------------------------------------
// Pool operations. An index that names no target (-1 from a full pool, an empty or
// out-of-range slot) is refused: bind and unbind do nothing, the texture is -1.

// Lowest free slot, or -1 after logging "out of post buffer!" when all 64 are taken.
// An incomplete framebuffer still takes its slot; it is not left bound.
int createRenderTarget(int width, int height, int withDepth, int floatColor);
int createCubeRenderTarget(int width, int height, int withDepth);
void releaseRenderTarget(int index);

// Saves the bound framebuffer and viewport in the target's record, so binds of different
// targets nest; the unbind restores them.
void bindRenderTarget(int index);
void unbindRenderTarget(int index);
int renderTargetTexture(int index);
// 1 when the index names a slot that holds a target.
int isRenderTarget(int index);
// 1 when it holds a target with at least one pixel: one with a side of 0 (a window under a
// few pixels makes them) is incomplete, and every draw or clear into it is a GL error.
int renderTargetHasPixels(int index);
void selectCubeFace(int index, int face);

// The window's back buffer (the default framebuffer), width x height RGB pixels with the
// bottom row first, read whatever the frame left bound; the bindings are put back.
void readWindowPixels(int width, int height, unsigned char* rgb);

//----------------------------------------------------------------------------------
// Record operations.

// True when the framebuffer is complete; otherwise the new framebuffer stays bound.
bool initColor(RenderTarget* target, int width, int height, int colorMode, int depthMode);
bool initCube(RenderTarget* target, int width, int height, int depthMode);
void releaseGl(RenderTarget* target);
// The target's framebuffer must be bound. Prints "errEnd %d" to stdout, then clears.
void selectCubeFace(RenderTarget* target, int face);

//----------------------------------------------------------------------------------
// Environment maps: 512 x 512 RGBA16F cube faces, trilinear, with a 32-bit depth buffer.

// Entry index; -1 when all four are taken; 0 when the framebuffer is incomplete.
int createEnvironmentMap();
void releaseEnvironmentMap(int index);
void releaseAllEnvironmentMaps();
int environmentMapTexture(int index); // -1 for an index outside the table
