/*
 * Runs renderScene with callbacks that record instead of drawing a scene. Each callback appends to
 * the shared calls list, and each draw also clears its target to a colour derived from its
 * position in that list. The tests then check the order, framebuffers and viewports from the list,
 * and read pixels back to see where each draw landed. The targets and maps are reached through
 * global ids, which the fixture recreates before each test along with an empty list, error queue
 * and log.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <vector>

#include "demo/asset_table.h"
#include "post/compositor.h"
#include "post/render_targets.h"
#include "render/camera.h"
#include "base/math3d.h"
#include "render/overlay.h"
#include "support/gl_context.h"

namespace {

struct Call {
    char kind; // 'p' prepare, 'd' draw
    // For a draw, 0 to 5 is a cube face and -1 is an ordinary view.
    int value; // pass or face
    bool withPoint;
    GLint framebuffer;
    GLint viewport[4];
    size_t logSize; // demo.log length when the call began
};

std::vector<Call> calls;
// Zero-based index into calls, counting prepares as well as draws; -1 raises no error.
int raiseErrorAtCall = -1;

// Each face and view gets a colour of its own: red says which call drew it.
void recordingDraw(void* userData, int face)
{
    // The log length is taken before this call does anything, so it shows what earlier steps
    // reported and not an error raised below.
    Call c{'d', face, userData != nullptr, 0, {}, readLog().size()};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &c.framebuffer);
    glGetIntegerv(GL_VIEWPORT, c.viewport);
    calls.push_back(c);
    // Counted after the push, so index 9 gives 10 / 32 = 0.3125. A full run makes 18 calls, which
    // keeps the shade below 1, where an 8-bit target would clamp it.
    float shade = (float)calls.size() / 32.0f;
    glClearColor(shade, 0.5f, userData ? 1.0f : 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The clear colour is context state; without this, a later clear elsewhere would take on the
    // shade of this call.
    glClearColor(0, 0, 0, 0);
    if ((int)calls.size() - 1 == raiseErrorAtCall)
        glEnable(0x7FFF); // GL_INVALID_ENUM
}

void recordingPrepare(int pass)
{
    // Framebuffer and viewport are left at zero here, not read from GL, so only draw records can
    // be checked for them.
    calls.push_back(Call{'p', pass, false, 0, {}, readLog().size()});
}

class Compositor : public GlTest {
protected:
    Vec3 capturePoint{1, 2, 3};
    void SetUp() override
    {
        GlTest::SetUp();
        // Targets and maps sit in global tables that outlive a test, so anything left over is
        // released before new ones are made.
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
            releaseRenderTarget(i);
        releaseAllEnvironmentMaps();
        // As the data-processing step makes them, for a 640 x 360 window.
        createRenderTarget(320, 180, 1, 0);
        createRenderTarget(40, 22, 1, 0);
        firstPassTarget = createRenderTarget(160, 90, 1, 1);
        secondPassTarget = createRenderTarget(320, 180, 1, 1);
        sceneTarget = createRenderTarget(640, 360, 1, 1);
        envMapFirst = createEnvironmentMap();
        envMapSecond = createEnvironmentMap();
        srgbShader = 0; // the overlay's plain copy
        // The overlay's first use logs its program build; have it behind us.
        drawOverlay(nullptr, 0, 0.5f, 0.5f, 0.0f, 0.0f, 0xFFFFFFFFu, 0, 0);
        calls.clear();
        raiseErrorAtCall = -1;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
        // GL can hold several error flags and returns one per call, hence the loop. An error left
        // from the set-up would otherwise be logged as one of renderScene's.
        while (glGetError() != GL_NO_ERROR) {
        }
        clearLog();
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
            releaseRenderTarget(i);
        releaseAllEnvironmentMaps();
    }
};

} // namespace

TEST_F(Compositor, PassOrderFramebuffersAndViewports)
{
    renderScene(recordingPrepare, recordingDraw, &capturePoint);

    std::string sequence;
    for (const Call& c : calls)
        sequence += std::string(1, c.kind) + std::to_string(c.value) + (c.withPoint ? "*" : "") + " ";
    EXPECT_EQ(sequence,
              "p0 d0* d1* d2* d3* d4* d5* d-1 "
              "p1 d0* d1* d2* d3* d4* d5* d-1 "
              "p2 d-1 ");
    // The table below indexes up to 17, so a short list must end the test here. Indexes 0, 8 and
    // 16 are the prepares and are left out of it.
    ASSERT_EQ(calls.size(), 18u);

    struct Expect {
        int from, to; // call indexes
        GLint framebuffer;
        int width, height;
    } expects[] = {
        {1, 6, environmentMaps[envMapFirst].framebuffer, 512, 512},
        {7, 7, renderTargets[firstPassTarget]->framebuffer, 160, 90},
        {9, 14, environmentMaps[envMapSecond].framebuffer, 512, 512},
        {15, 15, renderTargets[secondPassTarget]->framebuffer, 320, 180},
        {17, 17, renderTargets[sceneTarget]->framebuffer, 640, 360},
    };
    for (const Expect& e : expects) {
        for (int i = e.from; i <= e.to; ++i) {
            EXPECT_EQ(calls[i].framebuffer, e.framebuffer) << "call " << i;
            EXPECT_EQ(calls[i].viewport[0], 0);
            EXPECT_EQ(calls[i].viewport[1], 0);
            EXPECT_EQ(calls[i].viewport[2], e.width) << "call " << i;
            EXPECT_EQ(calls[i].viewport[3], e.height) << "call " << i;
        }
    }
    EXPECT_EQ(readLog(), "") << "no GL error";
}

TEST_F(Compositor, CapturesLandInTheirFacesAndTexturesGetMipmaps)
{
    renderScene(recordingPrepare, recordingDraw, &capturePoint);

    GLuint cube = (GLuint)environmentMaps[envMapSecond].colorTexture;
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face) {
        std::vector<float> texels(512 * 512 * 4);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_FLOAT, texels.data());
        // Calls 9 to 14 drew faces 0 to 5 of the second map; the shade counts calls from 1.
        EXPECT_NEAR(texels[0], (float)(10 + face) / 32.0f, 1e-3) << "face " << face;
        // Blue is 1 only when the draw received the capture point.
        EXPECT_FLOAT_EQ(texels[2], 1.0f);
        std::vector<float> mip(256 * 256 * 4);
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 1, GL_RGBA, GL_FLOAT, mip.data());
        // Each face has one flat colour, so averaging it down must give the same value at level 1;
        // a level left from before the capture would differ.
        EXPECT_NEAR(mip[0], (float)(10 + face) / 32.0f, 1e-3) << "mipmaps rebuilt, face " << face;
    }
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);

    for (int target : {firstPassTarget, secondPassTarget}) {
        GLuint tex = (GLuint)renderTargetTexture(target);
        glBindTexture(GL_TEXTURE_2D, tex);
        GLint minFilter = 0, wrapS = 0, wrapT = 0, level1 = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
        EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(wrapS, GL_REPEAT);
        EXPECT_EQ(wrapT, GL_REPEAT);
        // GL reports width 0 for a level that does not exist, so 80 and 160 here also show that
        // level 1 was allocated.
        EXPECT_EQ(level1, renderTargets[target]->width / 2);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(Compositor, PresentsTheSceneAndRestoresFramebufferAndViewport)
{
    // An outer target of its own, with an offset viewport, tells real restoring apart from a reset
    // to framebuffer 0 and the full window.
    int outer = createRenderTarget(200, 100, 0, 0);
    bindRenderTarget(outer);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(10, 20, 100, 50);
    renderScene(recordingPrepare, recordingDraw, &capturePoint);

    GLint framebuffer = 0, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, renderTargets[outer]->framebuffer);
    EXPECT_EQ(viewport[0], 10);
    EXPECT_EQ(viewport[1], 20);
    EXPECT_EQ(viewport[2], 100);
    EXPECT_EQ(viewport[3], 50);

    // The last call (18th) cleared the scene target; it fills the viewport and only it.
    unsigned char inside[4] = {}, outside[4] = {};
    // The viewport covers x 10 to 109 and y 20 to 69: (60, 45) is inside it and (5, 5) keeps the
    // black of the clear. Red is 18 / 32 * 255, about 143; blue 0.25 gives about 64, the mark of a
    // draw without the point.
    glReadPixels(60, 45, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
    glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, outside);
    EXPECT_NEAR(inside[0], 18.0 / 32.0 * 255, 1);
    EXPECT_NEAR(inside[1], 128, 1);
    EXPECT_NEAR(inside[2], 64, 1);
    EXPECT_EQ(outside[0], 0);
    unbindRenderTarget(outer);
}

TEST_F(Compositor, CaptureFacesAre512WhateverTheWindow)
{
    glViewport(0, 0, 37, 1500);
    renderScene(recordingPrepare, recordingDraw, nullptr);
    // The first and last face of each map. The indexes are the same as in a full run, since a null
    // capture point does not skip the captures.
    for (int i : {1, 6, 9, 14}) {
        EXPECT_EQ(calls[i].viewport[2], 512);
        EXPECT_EQ(calls[i].viewport[3], 512);
    }
}

TEST_F(Compositor, ErrorInsideADrawIsLoggedBeforeTheNextStep)
{
    raiseErrorAtCall = 3; // face 2 of the first map
    renderScene(recordingPrepare, recordingDraw, &capturePoint);
    const std::string expected = "GL ERROR #1280 : invalid enumerant\n";
    EXPECT_EQ(readLog(), expected);
    EXPECT_EQ(calls[3].logSize, 0u);
    // Equal length means the whole message was written, and once only, between the two draws.
    EXPECT_EQ(calls[4].logSize, expected.size()) << "reported before the next face is drawn";
}

// Each kind of gap skips only its own draws. Without the first target, pass 0 still captures six
// faces but has no view; without the second map, pass 1 goes straight to its view; with scene id
// -1, pass 2 draws nothing. All three prepares still run.
TEST_F(Compositor, MissingTargetsAndMapsAreRefused)
{
    releaseEnvironmentMap(envMapSecond);
    releaseRenderTarget(firstPassTarget);
    int unused = -1;
    sceneTarget = unused;
    renderScene(recordingPrepare, recordingDraw, &capturePoint);
    std::string sequence;
    for (const Call& c : calls)
        sequence += std::string(1, c.kind) + std::to_string(c.value) + " ";
    EXPECT_EQ(sequence, "p0 d0 d1 d2 d3 d4 d5 p1 d-1 p2 ");
    // Starting at -1 keeps a query that wrote nothing from passing as framebuffer 0, the one bound
    // in the set-up.
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    EXPECT_EQ(framebuffer, 0);
}
