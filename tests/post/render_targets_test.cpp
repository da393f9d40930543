/*
 * Exercises the render target pool and the environment maps, comparing the stored structs with
 * what GL itself reports. Small helpers query texture, framebuffer and viewport state, and the
 * texture helpers leave texture 0 bound when done. Both pools are global, so the fixture empties
 * them before and after each test, which is what lets tests expect exact slot numbers. Beyond
 * creation and release, the tests pin down how failed calls behave and that binding restores what
 * was bound before.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>

#include "post/render_targets.h"
#include "support/gl_context.h"

namespace {

class RenderTargets : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        freeEverything();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
        // GL hands out one recorded error per call, so the loop runs until none is left. A later
        // GL_NO_ERROR check then speaks for its own test only.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    void TearDown() override
    {
        freeEverything();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
    }
    static void freeEverything()
    {
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
            releaseRenderTarget(i);
        // Environment maps live in their own array, which releasing every render target slot does
        // not touch.
        releaseAllEnvironmentMaps();
    }
};

// Binding and querying need different enums for a cube map: the texture is bound as
// GL_TEXTURE_CUBE_MAP, but a size belongs to a single face. For a 2D texture both arguments are
// GL_TEXTURE_2D. Only mip level 0 is read.
GLint textureLevelParameter(GLenum target, GLuint texture, GLenum face, GLenum name)
{
    GLint value = 0;
    glBindTexture(target, texture);
    glGetTexLevelParameteriv(face, 0, name, &value);
    glBindTexture(target, 0);
    return value;
}

// Filters and wrap modes belong to the whole texture, so no face is needed here even for a cube
// map.
GLint textureParameter(GLenum target, GLuint texture, GLenum name)
{
    GLint value = 0;
    glBindTexture(target, texture);
    glGetTexParameteriv(target, name, &value);
    glBindTexture(target, 0);
    return value;
}

GLint boundFramebuffer()
{
    // -1 is no framebuffer name, so a query that wrote nothing cannot be taken for framebuffer 0.
    GLint fb = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    return fb;
}

// Wraps the x, y, width, height array so that it can be returned and compared by value, which a
// bare array cannot.
struct Viewport {
    GLint v[4];
    bool operator==(const Viewport& o) const
    {
        return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3];
    }
};

Viewport currentViewport()
{
    Viewport vp{};
    glGetIntegerv(GL_VIEWPORT, vp.v);
    return vp;
}

} // namespace

TEST_F(RenderTargets, PoolFillsThenRefusesAndReusesLowestSlot)
{
    // With an empty pool, the slots must be handed out in ascending order from 0.
    for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
        ASSERT_EQ(createRenderTarget(8, 8, 0, 0), i);
    clearLog();
    // A full pool refuses with -1 and logs exactly one message.
    EXPECT_EQ(createRenderTarget(8, 8, 1, 1), -1);
    EXPECT_EQ(readLog(), "out of post buffer!");

    releaseRenderTarget(5);
    EXPECT_EQ(renderTargets[5], nullptr);
    // Slot 9 is freed after 5, yet 5 must be reused first; a pool that reused the latest release
    // would return 9.
    releaseRenderTarget(9);
    EXPECT_EQ(createRenderTarget(4, 4, 0, 0), 5);
    EXPECT_EQ(createRenderTarget(4, 4, 0, 0), 9);
    // Both slots are taken again, and cube targets draw from the same pool, so this is refused
    // too.
    EXPECT_EQ(createCubeRenderTarget(4, 4, 0), -1);
}

TEST_F(RenderTargets, FormatsFiltersAndDepthReadBackFromGl)
{
    // redType is what GL reports for the stored channel, so it reveals the format really
    // allocated: GL_FLOAT for 16F, GL_UNSIGNED_NORMALIZED for 8-bit colour.
    struct Case {
        int withDepth, floatColor;
        GLenum internalFormat, pixelType;
        GLint redType;
        bool depth;
    } cases[] = {
        {1, 1, GL_RGBA16F, GL_FLOAT, GL_FLOAT, true},
        {0, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_NORMALIZED, false},
        {1, 0, GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_NORMALIZED, true},
    };
    for (const Case& c : cases) {
        int index = createRenderTarget(96, 54, c.withDepth, c.floatColor);
        ASSERT_GE(index, 0);
        RenderTarget* r = renderTargets[index];
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, 96);
        EXPECT_EQ(r->height, 54);
        EXPECT_EQ(r->format, (unsigned)GL_RGBA);
        EXPECT_EQ(r->internalFormat, c.internalFormat);
        EXPECT_EQ(r->pixelType, c.pixelType);
        EXPECT_EQ(boundFramebuffer(), 0) << "a complete target leaves framebuffer 0 bound";
        GLuint tex = (GLuint)renderTargetTexture(index);
        EXPECT_EQ(tex, (GLuint)r->colorTexture);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 96);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 54);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_2D, GL_TEXTURE_RED_TYPE), c.redType);
        EXPECT_EQ(textureParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(textureParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
        EXPECT_EQ(textureParameter(GL_TEXTURE_2D, tex, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

        // Completeness and attachments are queried on the bound framebuffer, so it is bound just
        // for this and 0 is restored before the next case expects it.
        glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)r->framebuffer);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        GLint depthType = -1;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &depthType);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (c.depth) {
            EXPECT_EQ(depthType, GL_RENDERBUFFER);
            GLint depthFormat = 0;
            glBindRenderbuffer(GL_RENDERBUFFER, (GLuint)r->depthBuffer);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &depthFormat);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            EXPECT_EQ(depthFormat, GL_DEPTH_COMPONENT16);
        } else {
            // Without depth, GL reports no attachment and the struct holds -1, not 0.
            EXPECT_EQ(depthType, GL_NONE);
            EXPECT_EQ(r->depthBuffer, -1);
        }
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderTargets, ZeroSizedTargetIsIncompleteButTakesItsSlot)
{
    int index = createRenderTarget(0, 0, 0, 0);
    // An incomplete framebuffer does not show in the return value: the index is valid and the slot
    // stays occupied, so the next target gets 1.
    EXPECT_EQ(index, 0);
    ASSERT_NE(renderTargets[0], nullptr);
    // Left bound, it would take every later draw meant for the window.
    EXPECT_EQ(boundFramebuffer(), 0) << "not left bound";
    EXPECT_EQ(createRenderTarget(4, 4, 0, 0), 1);
}

TEST_F(RenderTargets, ReleaseDeletesAndZeroesNamesAndToleratesEmptySlot)
{
    int index = createRenderTarget(16, 16, 1, 1);
    RenderTarget* r = renderTargets[index];
    // The names are copied out first because release zeroes them in the struct, and GL can only be
    // asked about the old values.
    GLuint tex = (GLuint)r->colorTexture, fb = (GLuint)r->framebuffer, depth = (GLuint)r->depthBuffer;
    releaseRenderTarget(index);
    EXPECT_EQ(renderTargets[index], nullptr);
    EXPECT_FALSE(glIsTexture(tex));
    EXPECT_FALSE(glIsFramebuffer(fb));
    EXPECT_FALSE(glIsRenderbuffer(depth));
    EXPECT_EQ(r->colorTexture, 0);
    EXPECT_EQ(r->framebuffer, 0);
    EXPECT_EQ(r->depthBuffer, 0);

    // Releasing an empty slot, one before the first and one past the last must all do nothing.
    releaseRenderTarget(index);
    releaseRenderTarget(-1);
    releaseRenderTarget(MAX_RENDER_TARGETS);
    EXPECT_EQ(renderTargets[index], nullptr);
}

TEST_F(RenderTargets, NestedBindsRestoreFramebufferAndViewport)
{
    int a = createRenderTarget(64, 32, 0, 0);
    int b = createRenderTarget(16, 8, 1, 0);
    // An offset viewport that matches neither target nor the fixture's default shows that the
    // earlier one is really restored, not just reset.
    glViewport(3, 4, 600, 300);
    Viewport outside = currentViewport();

    bindRenderTarget(a);
    EXPECT_EQ(boundFramebuffer(), renderTargets[a]->framebuffer);
    // The extra parentheses keep the macro from splitting its argument at the commas inside the
    // braces.
    EXPECT_TRUE((currentViewport() == Viewport{{0, 0, 64, 32}}));
    bindRenderTarget(b);
    EXPECT_EQ(boundFramebuffer(), renderTargets[b]->framebuffer);
    EXPECT_TRUE((currentViewport() == Viewport{{0, 0, 16, 8}}));
    // Unbinding the inner target must return to a, not to framebuffer 0, so binds nest and have to
    // be undone in reverse order.
    unbindRenderTarget(b);
    EXPECT_EQ(boundFramebuffer(), renderTargets[a]->framebuffer);
    EXPECT_TRUE((currentViewport() == Viewport{{0, 0, 64, 32}}));
    unbindRenderTarget(a);
    EXPECT_EQ(boundFramebuffer(), 0);
    EXPECT_TRUE(currentViewport() == outside);
}

TEST_F(RenderTargets, IndexNamingNoTargetIsRefused)
{
    createRenderTarget(8, 8, 0, 0);
    glViewport(1, 2, 300, 200);
    Viewport before = currentViewport();
    // Only slot 0 is filled, so 1 is within range but empty, MAX_RENDER_TARGETS is just past the
    // end, and the others are out of range on either side.
    for (int index : {-1, 1, MAX_RENDER_TARGETS, 1000}) {
        bindRenderTarget(index);
        unbindRenderTarget(index);
        selectCubeFace(index, 0);
        EXPECT_EQ(renderTargetTexture(index), -1) << index;
        EXPECT_EQ(boundFramebuffer(), 0);
        EXPECT_TRUE(currentViewport() == before);
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(RenderTargets, CubeTargetFacesAndSelectCubeFace)
{
    int index = createCubeRenderTarget(32, 32, 1);
    ASSERT_EQ(index, 0);
    RenderTarget* r = renderTargets[index];
    EXPECT_EQ(r->format, (unsigned)GL_RGBA);
    EXPECT_EQ(r->pixelType, (unsigned)GL_UNSIGNED_BYTE);
    GLuint tex = (GLuint)r->colorTexture;
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(
            textureLevelParameter(GL_TEXTURE_CUBE_MAP, tex, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, GL_TEXTURE_WIDTH),
            32);
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, tex, GL_TEXTURE_WRAP_R), GL_CLAMP_TO_EDGE);

    bindRenderTarget(index);
    // White is set but the test never calls glClear, so a white pixel below proves that
    // selectCubeFace cleared the face itself.
    glClearColor(1, 1, 1, 1);
    // selectCubeFace prints to standard output, and the capture checks that text exactly.
    testing::internal::CaptureStdout();
    selectCubeFace(index, 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "errEnd 0");
    GLint face = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
    // Faces count from positive X in the order +X, -X, +Y, -Y, +Z, -Z, so 3 is negative Y.
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y);
    unsigned char pixel[4] = {};
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 255) << "the face is cleared";
    unbindRenderTarget(index);
    glClearColor(0, 0, 0, 0);
}

TEST_F(RenderTargets, EnvironmentMapsLimitReuseAndFormat)
{
    clearLog();
    for (int i = 0; i < MAX_ENVIRONMENT_MAPS; ++i)
        ASSERT_EQ(createEnvironmentMap(), i);
    // Running out of maps returns -1 and, unlike a full target pool, leaves the log empty.
    EXPECT_EQ(createEnvironmentMap(), -1);
    EXPECT_EQ(readLog(), "") << "no GL error along the way";

    GLuint tex = (GLuint)environmentMapTexture(2);
    EXPECT_EQ(tex, (GLuint)environmentMaps[2].colorTexture);
    EXPECT_EQ(environmentMaps[2].size, ENVIRONMENT_MAP_SIZE);
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, tex, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(textureParameter(GL_TEXTURE_CUBE_MAP, tex, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    for (int face = 0; face < 6; ++face) {
        GLenum f = GL_TEXTURE_CUBE_MAP_POSITIVE_X + face;
        // The literal 512 also pins the value of ENVIRONMENT_MAP_SIZE, which the check above only
        // compares with itself.
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_CUBE_MAP, tex, f, GL_TEXTURE_WIDTH), 512);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_CUBE_MAP, tex, f, GL_TEXTURE_HEIGHT), 512);
        EXPECT_EQ(textureLevelParameter(GL_TEXTURE_CUBE_MAP, tex, f, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    }
    EXPECT_EQ(boundFramebuffer(), 0);

    GLuint fb = (GLuint)environmentMaps[1].framebuffer;
    releaseEnvironmentMap(1);
    // A size of 0 is how a released map reads; releasing it again or passing -1 must be harmless.
    EXPECT_EQ(environmentMaps[1].size, 0);
    EXPECT_FALSE(glIsFramebuffer(fb));
    releaseEnvironmentMap(1);
    releaseEnvironmentMap(-1);
    // Made while a target is bound, the map leaves that binding as it found it.
    int target = createRenderTarget(16, 16, 1, 1);
    bindRenderTarget(target);
    GLint bound = boundFramebuffer();
    // If the bound name were 0, the comparison after the map is made would pass even when the
    // binding had been lost.
    ASSERT_NE(bound, 0);
    // Slot 1 is the only free one, so the released map's place is reused.
    EXPECT_EQ(createEnvironmentMap(), 1);
    EXPECT_EQ(boundFramebuffer(), bound);
    unbindRenderTarget(target);
    releaseRenderTarget(target);
    EXPECT_EQ(environmentMapTexture(-1), -1);
    EXPECT_EQ(environmentMapTexture(MAX_ENVIRONMENT_MAPS), -1);
}
