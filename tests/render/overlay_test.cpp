/*
 * Draws flat rectangles over a small off-screen target and reads pixels back to check their place,
 * colour, blending and textures. The fixture clears the target to blue, so a pixel of another
 * colour was covered by a draw. All draws go through the shared overlayQuad, whose fields the
 * tests inspect afterwards, and a default program that is built on first use. The later tests
 * check that drawing restores the camera, depth test and blend mode, and that letterbox bars
 * follow the aspect.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <string>
#include <vector>

#include "post/render_targets.h"
#include "render/camera.h"
#include "render/material.h"
#include "render/overlay.h"
#include "support/gl_context.h"

namespace {

// The expected pixel ranges are derived from these sizes, which divide evenly by 2 and, for the
// height, by 8. Their 4:3 shape is also what the letterbox test expects when there is no camera.
constexpr int W = 160;
constexpr int H = 120;

using Pixel = std::array<int, 4>;

// Draws into an RGBA8 target of its own, cleared to a known colour.
class Overlay : public GlTest {
protected:
    int target = -1;
    void SetUp() override
    {
        GlTest::SetUp();
        target = createRenderTarget(W, H, 0, 0);
        ASSERT_GE(target, 0);
        bindRenderTarget(target);
        clearTo(0, 0, 1, 1);
        setBlendMode(BLEND_OPAQUE);
        // A negative override means that the alpha packed into the colour is used.
        overlayAlphaOverride = -1.0f;
        currentCamera = &mainCamera;
    }
    void TearDown() override
    {
        // The target is unbound before its release, so that it is not destroyed while still being
        // drawn to.
        unbindRenderTarget(target);
        releaseRenderTarget(target);
        overlayAlphaOverride = -1.0f;
        currentCamera = &mainCamera;
    }
    static void clearTo(float r, float g, float b, float a)
    {
        glClearColor(r, g, b, a);
        glClear(GL_COLOR_BUFFER_BIT);
        // The clear colour is GL state that outlives this call, so it goes back to zero and does
        // not leak into later clears.
        glClearColor(0, 0, 0, 0);
    }
    // Coordinates count from the bottom left corner, as in GL, so y = 0 is the lowest row.
    static Pixel at(int x, int y)
    {
        unsigned char p[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels of one row (or column) that differ from the clear colour (blue).
    static int coveredInRow(int y)
    {
        int n = 0;
        for (int x = 0; x < W; ++x)
            n += at(x, y) != Pixel{0, 0, 255, 255};
        return n;
    }
    static int coveredInColumn(int x)
    {
        int n = 0;
        for (int y = 0; y < H; ++y)
            n += at(x, y) != Pixel{0, 0, 255, 255};
        return n;
    }
};

// The 2 x 2 texture is red, green / blue, white (bottom row first).
const unsigned char QUADRANTS[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
// Does not occur among the four texels above, so it shows clearly which of the two textures was
// sampled.
const unsigned char YELLOW[4] = {255, 255, 0, 255};

GLuint makeTexture(int size, const unsigned char* texels)
{
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    // The default minifying filter needs mipmaps, and a 2 x 2 texture with only its first level
    // would be incomplete. Nearest filtering also keeps the four colours from blending when
    // stretched.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

} // namespace

TEST_F(Overlay, RectangleConventionCoversTheRightPixels)
{
    // x and y give the centre and w and h the size, as fractions of the viewport with y pointing
    // up. The third case spans 0.5 to 1 across and 0 to 0.5 upwards, so it covers columns 80 to
    // 159 and rows 0 to 59.
    struct Case {
        float x, y, w, h;
        int left, right, bottom, top; // covered pixel range, inclusive
    } cases[] = {
        {0.5f, 0.5f, 1.0f, 1.0f, 0, W - 1, 0, H - 1},
        {0.25f, 0.5f, 0.5f, 1.0f, 0, W / 2 - 1, 0, H - 1},
        {0.75f, 0.25f, 0.5f, 0.5f, W / 2, W - 1, 0, H / 2 - 1},
        {0.5f, 0.5f, 3.0f, 3.0f, 0, W - 1, 0, H - 1}, // past the viewport
    };
    for (const Case& c : cases) {
        clearTo(0, 0, 1, 1);
        drawOverlay(nullptr, 0, c.x, c.y, c.w, c.h, 0xFFFFFFFFu, BLEND_OPAQUE, 0);
        // The steps of 7 and 3 still land on the last row, 17 * 7 = 119, and the last column, 53 *
        // 3 = 159, so the outer edges are checked.
        for (int y = 0; y < H; y += 7) {
            for (int x = 0; x < W; x += 3) {
                bool inside = x >= c.left && x <= c.right && y >= c.bottom && y <= c.top;
                EXPECT_EQ(at(x, y), inside ? (Pixel{255, 255, 255, 255}) : (Pixel{0, 0, 255, 255}))
                    << "rect " << c.x << "," << c.y << " " << c.w << "x" << c.h << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(Overlay, ProgressBarShapeSpansZeroToP)
{
    const float p = 0.5f;
    const Texture none[1] = {0};
    // The done part is centred at p / 2 with width p, the rest at 1 - (1 - p) / 2 with width 1 -
    // p. They meet at p without a gap: at 0.5 the black bar ends at column 79 and the white one
    // starts at 80.
    drawOverlay(none, 1, p * 0.5f, 0.33f, p, 0.01f, 0x000000FFu, BLEND_OPAQUE, -1);
    drawOverlay(none, 1, 1.0f - (1.0f - p) * 0.5f, 0.33f, 1.0f - p, 0.01f, 0xFFFFFFFFu, BLEND_OPAQUE, -1);
    int row = (int)(0.33f * H);
    EXPECT_EQ(at(0, row), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(W / 2 - 1, row), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(W / 2, row), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(W - 1, row), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(coveredInRow(row), W);
    int column = coveredInColumn(W / 4);
    EXPECT_GE(column, 1);
    EXPECT_LE(column, 2) << "one hundredth of the height";
}

TEST_F(Overlay, PackedColourAndAlphaOverride)
{
    // Colours are packed as RRGGBBAA. With alpha 0.25 blended over blue, the blue channel becomes
    // 255 * 0.75 = 191, and alpha becomes 0.25 * 0.25 + 0.75 = 0.8125, or 207.
    struct Case {
        unsigned int colour;
        float alphaOverride;
        int blend;
        Pixel expected; // over the blue clear colour
    } cases[] = {
        {0x336699FFu, -1.0f, BLEND_OPAQUE, {0x33, 0x66, 0x99, 0xFF}},
        {0x000000FFu, 0.25f, BLEND_OPAQUE, {0, 0, 0, 64}},
        {0x000000FFu, -1.0f, BLEND_ALPHA, {0, 0, 0, 255}},
        {0x000000FFu, 0.25f, BLEND_ALPHA, {0, 0, 191, 207}},
        {0xFFFFFF00u, -1.0f, BLEND_ALPHA, {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        clearTo(0, 0, 1, 1);
        overlayAlphaOverride = c.alphaOverride;
        drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, c.colour, c.blend, 0);
        overlayAlphaOverride = -1.0f;
        Pixel p = at(W / 2, H / 2);
        // One step of difference is allowed for rounding to 8 bits, as with 0.25 * 255 = 63.75.
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], c.expected[i], 1)
                << std::hex << c.colour << " override " << c.alphaOverride << " blend " << c.blend << " channel " << i;
    }
}

TEST_F(Overlay, TexturesAndHasTex)
{
    GLuint t = makeTexture(2, QUADRANTS);
    GLuint other = makeTexture(1, YELLOW);
    // Neither 0 nor -1 counts as a texture, so the tint appears unchanged at 128. With the
    // texture, the red lower left texel times half grey leaves 128 in the red channel alone.
    struct Case {
        std::vector<Texture> handles;
        Pixel bottomLeft; // a tint of half grey shows whether the texture was sampled
    } cases[] = {
        {{}, {128, 128, 128, 255}},
        {{0, -1}, {128, 128, 128, 255}},
        {{(Texture)t}, {128, 0, 0, 255}},
        {{(Texture)t, -1, -1, -1, -1}, {128, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        clearTo(0, 0, 1, 1);
        drawOverlay(c.handles.data(), (int)c.handles.size(), 0.5f, 0.5f, 1.0f, 1.0f, 0x808080FFu, BLEND_OPAQUE, -1);
        Pixel p = at(W / 4, H / 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(p[i], c.bottomLeft[i], 1) << "handles " << c.handles.size() << " channel " << i;
    }

    // {-1, t}: hasTex is 1 although slot 0 is empty, so unit 0 is sampled as it stands.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, other);
    const Texture skewed[2] = {-1, (Texture)t};
    drawOverlay(skewed, 2, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, BLEND_OPAQUE, -1);
    // Yellow comes from the texture left on unit 0. Had t been sampled, this lower right pixel
    // would be green.
    EXPECT_EQ(at(3 * W / 4, H / 4), (Pixel{255, 255, 0, 255}));
    EXPECT_EQ(overlayQuad.textures[0], -1);
    EXPECT_EQ(overlayQuad.textures[1], (Texture)t);
    for (int i = 2; i < OVERLAY_MAX_TEXTURES; ++i)
        EXPECT_EQ(overlayQuad.textures[i], -1);

    // A count past the five slots is clamped, not written beyond them.
    const Texture many[7] = {(Texture)t, 1, 2, 3, 4, 5, 6};
    drawOverlay(many, 7, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, BLEND_OPAQUE, -1);
    EXPECT_EQ(overlayQuad.textures[4], 4);
    glDeleteTextures(1, &t);
    glDeleteTextures(1, &other);
}

TEST_F(Overlay, FirstUseBuildsQuadAndProgramOnce)
{
    // ctest runs each test in a process of its own, so this is normally the first draw.
    bool first = defaultOverlayProgram == 0;
    clearLog();
    drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, BLEND_OPAQUE, 0);
    // The message appears only when this draw builds the program, so the log is compared only if
    // no earlier draw in the process has done so.
    if (first)
        EXPECT_EQ(readLog(), "Compiling default overlay shader...\n");
    ASSERT_GT(defaultOverlayProgram, 0);
    GLint linked = 0;
    glGetProgramiv((GLuint)defaultOverlayProgram, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    EXPECT_TRUE(glIsBuffer(overlayQuad.vertexBuffer));
    EXPECT_TRUE(glIsBuffer(overlayQuad.indexBuffer));
    EXPECT_EQ(overlayQuad.attributeCount, 5);
    EXPECT_EQ(overlayQuad.vertexCount, 4u);
    EXPECT_EQ(overlayQuad.triangleCount, 2u);
    EXPECT_EQ(overlayQuad.frameCount, 1u);

    ShaderProgram other = loadShaderProgram(OVERLAY_VERTEX_SOURCE, OVERLAY_FRAGMENT_SOURCE, 1);
    ASSERT_GT(other, 0);
    clearLog();
    // A positive handle replaces the program for this draw only; 0 and -1 both select the default
    // one.
    drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, BLEND_OPAQUE, other);
    EXPECT_EQ(overlayQuad.program, other);
    drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0xFFFFFFFFu, BLEND_OPAQUE, -1);
    EXPECT_EQ(overlayQuad.program, defaultOverlayProgram);
    EXPECT_EQ(readLog().find("Compiling default overlay shader"), std::string::npos) << "built only once";
    glDeleteProgram((GLuint)other);
}

TEST_F(Overlay, ModelMatrixScalesThenMoves)
{
    drawOverlay(nullptr, 0, 0.25f, 0.75f, 0.5f, 0.25f, 0xFFFFFFFFu, BLEND_OPAQUE, 0);
    const float* m = overlayQuad.modelMatrix.m;
    EXPECT_FLOAT_EQ(m[0], 0.5f);
    EXPECT_FLOAT_EQ(m[5], 0.25f);
    EXPECT_FLOAT_EQ(m[10], 1.0f);
    // The quad spans -1 to 1, so the centre moves to 2 * 0.25 - 1 = -0.5, and in y to 2 * 0.75 - 1
    // = 0.5. The size needs no doubling: a scale of 0.5 already gives half the viewport.
    EXPECT_FLOAT_EQ(m[12], -0.5f);
    EXPECT_FLOAT_EQ(m[13], 0.5f);
    EXPECT_FLOAT_EQ(m[14], 0.0f);
    EXPECT_EQ(overlayQuad.dirty, 0);

    GLfloat uploaded[16] = {};
    glGetUniformfv((GLuint)defaultOverlayProgram, glGetUniformLocation((GLuint)defaultOverlayProgram, "matM"),
                   uploaded);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(uploaded[i], m[i]) << i;
}

TEST_F(Overlay, StateIsRestoredAfterEachDraw)
{
    // A copy has its own address, so the check tells restoring the previous pointer apart from
    // simply setting it to mainCamera.
    Camera scene = mainCamera;
    currentCamera = &scene;
    glEnable(GL_DEPTH_TEST);
    setBlendMode(BLEND_ADD);
    drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0x000000FFu, BLEND_ALPHA, 0);
    EXPECT_EQ(currentCamera, &scene);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(currentBlendMode, BLEND_ADD);
    GLint src = 0, dst = 0;
    // The real GL factors are read as well, since the mode variable could be right while the
    // blending state is not.
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE);

    currentCamera = nullptr;
    drawOverlay(nullptr, 0, 0.5f, 0.5f, 1.0f, 1.0f, 0x000000FFu, BLEND_ADD, 0);
    EXPECT_EQ(currentCamera, nullptr);
    EXPECT_EQ(currentBlendMode, BLEND_ADD);
    setBlendMode(BLEND_OPAQUE);
}

TEST_F(Overlay, LetterboxBarsByAspect)
{
    // At aspect 0.75 a 16:9 picture fills 0.5625 / 0.75 = 0.75 of the height. Each bar gets half
    // of the rest, 0.125, which is 15 of 120 rows. Shapes of 16:9 or wider leave nothing to cover.
    struct Case {
        float aspect;
        int barRows; // rows covered at the bottom and at the top
    } cases[] = {
        {0.75f, H / 8},    // 4:3
        {0.5625f, 0},      // 16:9
        {9.0f / 21.0f, 0}, // 21:9: nothing drawn
    };
    Camera camera = mainCamera;
    currentCamera = &camera;
    for (const Case& c : cases) {
        camera.aspect = c.aspect;
        clearTo(0, 0, 1, 1);
        drawLetterbox();
        int column = 0;
        for (int y = 0; y < H; ++y)
            column += at(W / 3, y) == Pixel{0, 0, 0, 255};
        EXPECT_EQ(column, 2 * c.barRows) << "aspect " << c.aspect;
        if (c.barRows > 0) {
            // Checks both sides of each bar's inner edge, so a bar that is one row too high or too
            // low is noticed.
            EXPECT_EQ(at(W / 3, c.barRows - 1), (Pixel{0, 0, 0, 255}));
            EXPECT_EQ(at(W / 3, c.barRows), (Pixel{0, 0, 255, 255}));
            EXPECT_EQ(at(W / 3, H - c.barRows), (Pixel{0, 0, 0, 255}));
            EXPECT_EQ(at(W / 3, H - c.barRows - 1), (Pixel{0, 0, 255, 255}));
            EXPECT_EQ(coveredInRow(0), W);
        }
        EXPECT_EQ(currentCamera, &camera);
    }

    // Without a current camera the viewport gives the shape: 160 x 120 is 4:3.
    currentCamera = nullptr;
    clearTo(0, 0, 1, 1);
    drawLetterbox();
    EXPECT_EQ(at(W / 3, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(W / 3, H / 2), (Pixel{0, 0, 255, 255}));
}
