/*
 * Keeps up to 64 off-screen targets in fixed slots and hands out slot indices in place of
 * pointers. A creator finds the lowest free slot, resets its record, lets initColor or initCube
 * build the GL objects, and then stores the record's pointer in renderTargets, which marks the
 * slot as taken. Drawing into a target goes between bindRenderTarget and unbindRenderTarget, which
 * share the state saved in the record. Environment maps live in a table of their own, with their
 * own creation and release, and leave the caller's framebuffer bound.
 */
#include "post/render_targets.h"

#include <GL/glew.h>

#include <cstdio>

#include "base/log.h" // Required for: logMessage, checkGlError

//----------------------------------------------------------------------------------
// Global Variables

RenderTarget* renderTargets[MAX_RENDER_TARGETS];
// Static storage starts zeroed, so each entry has size 0 and counts as free before the first
// creation.
EnvironmentMap environmentMaps[MAX_ENVIRONMENT_MAPS];

namespace {

// One record per slot; a slot's pointer designates its own record while the slot is taken,
// so creating a target never allocates and never fails for want of memory.
RenderTarget targetStore[MAX_RENDER_TARGETS];

// The range is tested before the array is read, so the -1 of a full pool gives null just as an
// empty slot does, and callers need only one test.
RenderTarget* targetAt(int index)
{
    if (index < 0 || index >= MAX_RENDER_TARGETS)
        return nullptr;
    return renderTargets[index];
}

// Reading the GL error flag also clears it, so an error raised during set-up does not turn up at
// some later, unrelated glGetError.
void discardGlError()
{
    glGetError();
}

// With slots 0, 1 and 3 taken the scan returns 2. A released index is therefore soon handed out
// again, and an index kept after its release may come to name a different target.
int lowestFreeSlot()
{
    for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
        if (!renderTargets[i])
            return i;
    return -1;
}

// Wipes what the slot's previous target left behind. The slot is not yet taken when this returns:
// that happens when the caller stores the pointer in renderTargets.
RenderTarget* newRecord(int slot)
{
    RenderTarget* r = &targetStore[slot];
    *r = RenderTarget{};
    // -1 tells releaseGl that no GL object was made, which is how a target without a depth buffer
    // gets through its release.
    r->framebuffer = -1;
    r->colorTexture = -1;
    r->depthBuffer = -1;
    return r;
}

// The three values go to glTexImage2D together and have to suit one another, so they are chosen as
// one set.
struct ColorFormat {
    GLenum format;
    GLenum internalFormat;
    GLenum pixelType;
};

// The order of the tests matters: COLOR_RGBA8 is itself below 0xFFFF (65535) and would come out as
// RGB if the second test ran first. COLOR_RGB16F is 65537, so it passes both and reaches the
// third.
ColorFormat colorFormatFor(int colorMode)
{
    if (colorMode == COLOR_RGBA8)
        return {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE};
    if (colorMode < 0xFFFF)
        return {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};
    if (colorMode == COLOR_RGB16F)
        return {GL_RGB, GL_RGB16F, GL_FLOAT};
    return {GL_RGBA, GL_RGBA16F, GL_FLOAT};
}

// DEPTH_NONE would come out as 16 bits here, so callers test for it before they ask for a depth
// buffer.
GLenum depthFormatFor(int depthMode)
{
    return depthMode == DEPTH_24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
}

// Generates, sizes and binds the depth renderbuffer; errors are read and dropped.
void createDepthBuffer(RenderTarget* r, int width, int height, int depthMode)
{
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    r->depthBuffer = (int)name;
    // Storage is given to whichever renderbuffer is bound, so the bind has to come first. The
    // buffer is left bound, and the callers unbind it.
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    discardGlError();
    glRenderbufferStorage(GL_RENDERBUFFER, depthFormatFor(depthMode), width, height);
    discardGlError();
}

} // namespace

//----------------------------------------------------------------------------------
// Record operations

bool initColor(RenderTarget* r, int width, int height, int colorMode, int depthMode)
{
    // The size is kept because bindRenderTarget sets its viewport from it and
    // renderTargetHasPixels tests it.
    r->width = width;
    r->height = height;

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    r->framebuffer = (int)framebuffer;
    // The attachments below go to the bound framebuffer, so this binding must hold until the
    // completeness check.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    discardGlError();

    ColorFormat cf = colorFormatFor(colorMode);
    r->format = cf.format;
    r->internalFormat = cf.internalFormat;
    r->pixelType = cf.pixelType;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    r->colorTexture = (int)texture;
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is allocated. GL's default minification filter expects mipmaps, and with it the
    // texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Clamping keeps linear filtering at a border from mixing in texels of the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A null pointer allocates the storage without filling it, so the contents are undefined until
    // the target is cleared or drawn over.
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)r->internalFormat, width, height, 0, r->format, r->pixelType, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);

    // With DEPTH_NONE the record's depthBuffer stays -1.
    if (depthMode != DEPTH_NONE) {
        createDepthBuffer(r, width, height, depthMode);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, (GLuint)r->depthBuffer);
        discardGlError();
        // The attachment refers to the renderbuffer itself, so clearing the binding point does not
        // detach it.
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }

    // An incomplete framebuffer left bound would swallow every later draw meant for the
    // window (a pyramid level of a small window has a side of 0), so it is unbound either way.
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // This binds the window, not whatever was bound on entry, so a caller that creates a target
    // while drawing into another has to bind that one again.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return complete;
}

// Builds a six-faced texture but only one framebuffer, which holds a single face at a time: +X to
// begin with, then the one selectCubeFace attaches. Width and height must be equal, since GL
// refuses cube faces that are not square.
bool initCube(RenderTarget* r, int width, int height, int depthMode)
{
    r->width = width;
    r->height = height;
    discardGlError();

    r->pixelType = GL_UNSIGNED_BYTE;
    // Texture binds act on the active unit. Unit 0 is still active on return, and its cube map
    // binding is reset to 0.
    glActiveTexture(GL_TEXTURE0);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    r->colorTexture = (int)texture;
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    // The faces are allocated as RGB although the record says RGBA.
    r->format = GL_RGBA;
    r->internalFormat = GL_RGB;
    discardGlError();

    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    // The six face constants are consecutive, so adding i walks through +X, -X, +Y, -Y, +Z, -Z. A
    // cube map is complete only when its faces share one size and format.
    for (int i = 0; i < 6; ++i) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGB, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE,
                     nullptr);
        discardGlError();
    }
    discardGlError();

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    r->framebuffer = (int)framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    discardGlError();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, texture, 0);

    // One depth buffer serves the six faces, so the depth of one face has to be cleared before the
    // next is drawn; selectCubeFace does that with its clear.
    if (depthMode != DEPTH_NONE) {
        createDepthBuffer(r, width, height, depthMode);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        discardGlError();
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, (GLuint)r->depthBuffer);
    }

    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    return complete;
}

// Deletes what the record names and sets each deleted name to 0. GL ignores the name 0 in these
// calls, so a second release of the same record deletes nothing further.
void releaseGl(RenderTarget* r)
{
    if (r->colorTexture != -1) {
        GLuint name = (GLuint)r->colorTexture;
        glDeleteTextures(1, &name);
        r->colorTexture = 0;
    }
    if (r->depthBuffer != -1) {
        GLuint name = (GLuint)r->depthBuffer;
        glDeleteRenderbuffers(1, &name);
        r->depthBuffer = 0;
    }
    if (r->framebuffer != -1) {
        GLuint name = (GLuint)r->framebuffer;
        glDeleteFramebuffers(1, &name);
        r->framebuffer = 0;
    }
}

// A face outside 0 to 5 changes and clears nothing. Face 3, for example, attaches the -Y side.
void selectCubeFace(RenderTarget* r, int face)
{
    if (face < 0 || face > 5)
        return;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                           (GLuint)r->colorTexture, 0);
    std::printf("errEnd %d", (int)glGetError());
    // The clear comes after the attachment so that it reaches the new face. It obeys the write
    // masks: while glDepthMask is off, the previous face's depth stays.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

//----------------------------------------------------------------------------------
// Pool operations

int createRenderTarget(int width, int height, int withDepth, int floatColor)
{
    // The search comes before any GL call, so a full pool creates no objects that would need
    // deleting.
    int slot = lowestFreeSlot();
    if (slot < 0) {
        logMessage("out of post buffer!");
        return -1;
    }
    RenderTarget* r = newRecord(slot);
    // An incomplete target keeps its slot like any other.
    initColor(r, width, height, floatColor ? COLOR_RGBA16F : COLOR_RGBA8, withDepth ? DEPTH_16 : DEPTH_NONE);
    // Storing the pointer is what takes the slot; until then lowestFreeSlot would return the same
    // index again.
    renderTargets[slot] = r;
    return slot;
}

// Follows the same steps as createRenderTarget but has no float choice, because initCube allocates
// byte faces.
int createCubeRenderTarget(int width, int height, int withDepth)
{
    int slot = lowestFreeSlot();
    if (slot < 0) {
        logMessage("out of post buffer!");
        return -1;
    }
    RenderTarget* r = newRecord(slot);
    initCube(r, width, height, withDepth ? DEPTH_16 : DEPTH_NONE);
    renderTargets[slot] = r;
    return slot;
}

// Deletes the GL objects and empties the slot, while the record stays in targetStore for the next
// creation to reset. An empty slot, and so a second release, passes through without effect.
void releaseRenderTarget(int index)
{
    if (index < 0 || index >= MAX_RENDER_TARGETS)
        return;
    if (RenderTarget* r = renderTargets[index])
        releaseGl(r);
    renderTargets[index] = nullptr;
}

// Each record holds one saved state, so nested binds must be undone in reverse order. Bind 3, then
// 5: record 5 remembers target 3's framebuffer and viewport, and unbinding 5 and then 3 leads back
// to the start. Binding 3 again before its unbind would overwrite the state it has to restore.
void bindRenderTarget(int index)
{
    RenderTarget* r = targetAt(index);
    if (!r)
        return;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &r->savedFramebuffer);
    glGetIntegerv(GL_VIEWPORT, r->savedViewport);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)r->framebuffer);
    // The viewport is not part of a framebuffer's state, so without this call drawing would keep
    // the previous target's size.
    glViewport(0, 0, r->width, r->height);
}

// Needs an earlier bindRenderTarget on the same index. On a fresh record the saved values are
// zeros, which would select the window with a 0 x 0 viewport.
void unbindRenderTarget(int index)
{
    RenderTarget* r = targetAt(index);
    if (!r)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)r->savedFramebuffer);
    glViewport(r->savedViewport[0], r->savedViewport[1], r->savedViewport[2], r->savedViewport[3]);
}

int renderTargetTexture(int index)
{
    RenderTarget* r = targetAt(index);
    return r ? r->colorTexture : -1;
}

int isRenderTarget(int index)
{
    return targetAt(index) ? 1 : 0;
}

// A 5 x 0 target still holds its slot, so isRenderTarget gives 1 for it while this gives 0.
int renderTargetHasPixels(int index)
{
    const RenderTarget* target = targetAt(index);
    return target && target->width > 0 && target->height > 0 ? 1 : 0;
}

// Looks the index up and passes the record on. The attachment changes on whichever framebuffer is
// bound, so the same index has to be bound first.
void selectCubeFace(int index, int face)
{
    if (RenderTarget* r = targetAt(index))
        selectCubeFace(r, face);
}

//----------------------------------------------------------------------------------
// Environment maps

int createEnvironmentMap()
{
    checkGlError();
    int index = -1;
    for (int i = 0; i < MAX_ENVIRONMENT_MAPS; ++i) {
        if (environmentMaps[i].size == 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;
    EnvironmentMap& e = environmentMaps[index];
    // The entry counts as taken from here on, before any GL object exists.
    e.size = ENVIRONMENT_MAP_SIZE;
    // Whatever happens here, the caller's target stays bound: an incomplete framebuffer left
    // bound would fail every draw after it.
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    checkGlError();
    e.colorTexture = (int)texture;
    glBindTexture(GL_TEXTURE_CUBE_MAP, texture);
    checkGlError();
    // This filter reads the smaller levels too, so the texture needs the full mipmap chain
    // generated below.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    checkGlError();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    checkGlError();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    checkGlError();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    checkGlError();
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    checkGlError();
    for (int i = 0; i < 6; ++i) {
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, GL_RGBA16F, ENVIRONMENT_MAP_SIZE, ENVIRONMENT_MAP_SIZE, 0,
                     GL_RGBA, GL_FLOAT, nullptr);
        checkGlError();
    }
    // Allocates the levels below 512, from 256 down to 1. The framebuffer attaches level 0 only,
    // so after a face is drawn the smaller levels must be generated again to match it.
    glGenerateMipmap(GL_TEXTURE_CUBE_MAP);
    checkGlError();

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    checkGlError();
    e.framebuffer = (int)framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    checkGlError();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X, texture, 0);
    checkGlError();

    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    checkGlError();
    e.depthBuffer = (int)depth;
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    checkGlError();
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT32, ENVIRONMENT_MAP_SIZE, ENVIRONMENT_MAP_SIZE);
    checkGlError();
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    checkGlError();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    checkGlError();

    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    checkGlError();
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previousFramebuffer);
    checkGlError();
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    checkGlError();
    return complete ? index : 0;
}

// A size of 0 ends the call early, so releasing a free entry, or the same entry twice, does
// nothing.
void releaseEnvironmentMap(int index)
{
    if (index < 0 || index >= MAX_ENVIRONMENT_MAPS)
        return;
    EnvironmentMap& e = environmentMaps[index];
    if (e.size == 0)
        return;
    GLuint framebuffer = (GLuint)e.framebuffer;
    GLuint texture = (GLuint)e.colorTexture;
    GLuint depth = (GLuint)e.depthBuffer;
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteRenderbuffers(1, &depth);
    e.size = 0;
}

void releaseAllEnvironmentMaps()
{
    for (int i = MAX_ENVIRONMENT_MAPS - 1; i >= 0; --i)
        releaseEnvironmentMap(i);
}

// Only the range is checked, so the caller must pass the index of an entry that is in use.
int environmentMapTexture(int index)
{
    if (index < 0 || index >= MAX_ENVIRONMENT_MAPS)
        return -1;
    return environmentMaps[index].colorTexture;
}

// The buffer must hold width x height x 3 bytes, for example 30 bytes for 5 x 2 pixels.
void readWindowPixels(int width, int height, unsigned char* rgb)
{
    GLint framebuffer = 0, alignment = 4;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The read buffer belongs to the bound framebuffer, so it is chosen after the window has been
    // bound.
    glReadBuffer(GL_BACK);
    // With GL's default alignment of 4, a row of 5 RGB pixels (15 bytes) would be padded to 16. An
    // alignment of 1 packs the rows tightly, and the old value is put back afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    checkGlError();
}
