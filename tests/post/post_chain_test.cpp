/*
 * Drives the post-processing chain on a GL context and judges it by what can be read back: target
 * sizes, program state and pixels. The fixture empties the global target pool around each test,
 * and initAt640 then parks a small target in slot 0 before the chain is built, which makes the
 * indices predictable. Pictures travel as RGBA bytes: writeTarget or fillTarget puts a known image
 * in a target, a blur, combine or bloom call runs, and readTarget fetches the outcome. Comparisons
 * that involve weighting allow a difference of 1 for 8-bit rounding, while plain copies must match
 * exactly.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "post/post_chain.h"
#include "post/render_targets.h"
#include "render/material.h"
#include "render/overlay.h"
#include "support/gl_context.h"

namespace {

using Image = std::vector<uint8_t>;

// The index must name a live target, because its pointer is used unchecked. Rows come back bottom
// up with 4 bytes per pixel, so pixel (x, y) starts at byte (y * width + x) * 4.
Image readTarget(int index)
{
    RenderTarget* r = renderTargets[index];
    Image pixels((size_t)r->width * r->height * 4);
    bindRenderTarget(index);
    // An alignment of 8 left over from elsewhere would pad a 5-pixel row from 20 to 24 bytes and
    // overrun the vector; 1 rules out padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, r->width, r->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    unbindRenderTarget(index);
    return pixels;
}

// Uploads straight into the colour texture, so neither blending nor a shader can alter the bytes.
// The image must hold width * height * 4 bytes, since GL reads that many without knowing the
// vector's size.
void writeTarget(int index, const Image& pixels)
{
    RenderTarget* r = renderTargets[index];
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)r->colorTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, r->width, r->height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

void fillTarget(int index, float r, float g, float b, float a)
{
    bindRenderTarget(index);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour is context state; putting it back to zero keeps this fill from colouring a
    // later glClear.
    glClearColor(0, 0, 0, 0);
    unbindRenderTarget(index);
}

// A handle of zero or below never reaches GL; status then keeps its 0 and the program counts as
// not linked.
bool linked(ShaderProgram p)
{
    GLint status = 0;
    if (p > 0)
        glGetProgramiv((GLuint)p, GL_LINK_STATUS, &status);
    return status != 0;
}

class PostChain : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // The pool outlives a test, so a slot left occupied would shift the indices that the tests
        // expect. Releasing an empty slot does nothing.
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
            releaseRenderTarget(i);
        setBlendMode(BLEND_OPAQUE);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, 640, 360);
    }
    void TearDown() override
    {
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i)
            releaseRenderTarget(i);
    }
    // The production's data-processing step has taken the first slots before the chain:
    // this keeps the chain's targets off slot 0, which bloomPass reads as "bound framebuffer".
    void initAt640()
    {
        // Slots are handed out lowest first, so this takes 0, the chain takes 1 to 21, and the
        // first target a test creates afterwards is 22.
        createRenderTarget(8, 8, 0, 0);
        initPostProcessing(640, 360);
    }
};

} // namespace

TEST_F(PostChain, TwentyOneTargetsInOrderAndElevenPrograms)
{
    // Two fillers occupy slots 0 and 1, so the chain has to start at 2.
    createRenderTarget(4, 4, 0, 0);
    createRenderTarget(4, 4, 0, 0);
    clearLog();
    initPostProcessing(1280, 720);
    EXPECT_EQ(bloomFinalTarget, 2);
    EXPECT_EQ(bloomPreviousTarget, 3);
    EXPECT_EQ(spareFullTarget, 4);
    // The first level is a quarter of the screen and each further one halves it, rounding down:
    // 1280 / 4 = 320, and for the heights 45 / 2 = 22, then 11, then 5.
    const int sizes[POST_LEVELS][2] = {{320, 180}, {160, 90}, {80, 45}, {40, 22}, {20, 11}, {10, 5}};
    for (int full : {bloomFinalTarget, bloomPreviousTarget, spareFullTarget}) {
        EXPECT_EQ(renderTargets[full]->width, 1280);
        EXPECT_EQ(renderTargets[full]->height, 720);
        EXPECT_EQ(renderTargets[full]->depthBuffer, -1);
        EXPECT_EQ(renderTargets[full]->internalFormat, (unsigned)GL_RGBA);
    }
    for (int level = 0; level < POST_LEVELS; ++level) {
        // Each level takes three neighbouring slots after the three full-size ones. Level 5 gets
        // 20, 21 and 22.
        EXPECT_EQ(downTargets[level], 5 + 3 * level);
        EXPECT_EQ(blurTargets[level], 6 + 3 * level);
        EXPECT_EQ(blurTempTargets[level], 7 + 3 * level);
        for (int t : {downTargets[level], blurTargets[level], blurTempTargets[level]}) {
            EXPECT_EQ(renderTargets[t]->width, sizes[level][0]) << "level " << level;
            EXPECT_EQ(renderTargets[t]->height, sizes[level][1]) << "level " << level;
        }
    }
    // Slot 22 is the last one used, so an empty 23 shows that the chain made 3 + 6 * 3 = 21
    // targets and no more.
    EXPECT_FALSE(isRenderTarget(23));

    for (int i = 0; i < BLUR_PROGRAM_COUNT; ++i)
        EXPECT_TRUE(linked(blurPrograms[i])) << i;
    for (ShaderProgram p : {bloomCombineProgram, downsampleProgram, brightPassProgram}) {
        EXPECT_TRUE(linked(p));
        // The location is -1 when the linked program has no such active attribute, so these two
        // checks cover both presence and the fixed slot.
        EXPECT_EQ(glGetAttribLocation((GLuint)p, "PosAttribute"), 0);
        EXPECT_EQ(glGetAttribLocation((GLuint)p, "TexAttribute"), 1);
    }
    EXPECT_EQ(readLog(), "") << "nothing failed";
}

TEST_F(PostChain, LevelSizesAt640)
{
    initAt640();
    // The same rule at the smaller size: 360 / 4 = 90, then 45, 22, 11, 5 and 2. Rounding down
    // lets the small levels drift from the screen's aspect ratio, as 5 x 2 shows.
    const int sizes[POST_LEVELS][2] = {{160, 90}, {80, 45}, {40, 22}, {20, 11}, {10, 5}, {5, 2}};
    for (int level = 0; level < POST_LEVELS; ++level) {
        EXPECT_EQ(renderTargets[downTargets[level]]->width, sizes[level][0]);
        EXPECT_EQ(renderTargets[downTargets[level]]->height, sizes[level][1]);
    }
}

TEST_F(PostChain, BlurPassSpreadsADotSymmetricallyWithinTheRadius)
{
    initAt640();
    int source = downTargets[0]; // 160 x 90, the size kernel 0 was generated for
    const int w = 160, h = 90, cx = 80, cy = 45, radius = 5;
    Image dot((size_t)w * h * 4, 0);
    for (size_t i = 3; i < dot.size(); i += 4)
        dot[i] = 255;
    // The one white texel starts at byte (45 * 160 + 80) * 4 = 29120; everything around it is
    // opaque black.
    uint8_t* centre = &dot[((size_t)cy * w + cx) * 4];
    centre[0] = centre[1] = centre[2] = 255;
    writeTarget(source, dot);

    blurPass(source, blurTargets[0], blurTempTargets[0], 0);
    Image out = readTarget(blurTargets[0]);
    auto red = [&](int x, int y) { return (int)out[((size_t)y * w + x) * 4]; };

    int peak = red(cx, cy);
    EXPECT_GT(peak, 0);
    // The window goes three texels past the radius on every side, from -8 to 8, so spill beyond
    // the kernel is seen as well as its shape.
    for (int dy = -radius - 3; dy <= radius + 3; ++dy) {
        for (int dx = -radius - 3; dx <= radius + 3; ++dx) {
            int v = red(cx + dx, cy + dy);
            if (std::abs(dx) > radius || std::abs(dy) > radius)
                EXPECT_EQ(v, 0) << dx << "," << dy << " lies outside the kernel";
            EXPECT_NEAR(v, red(cx - dx, cy - dy), 1) << dx << "," << dy;
            // Swapping the offsets compares the two directions: the texel 2 to the right of the
            // centre must match the one 2 above it, which fails if the passes use different
            // weights.
            EXPECT_NEAR(v, red(cx + dy, cy + dx), 1) << "same kernel both ways " << dx << "," << dy;
            EXPECT_LE(v, peak);
        }
    }
    // A blur that left the dot unspread would satisfy the symmetry checks, so some light must
    // arrive off centre along both axes.
    EXPECT_GT(red(cx + 2, cy), 0);
    EXPECT_GT(red(cx, cy - 2), 0);
    EXPECT_EQ(out[((size_t)cy * w + cx) * 4 + 3], 255) << "the blur writes alpha 1";
}

TEST_F(PostChain, DrawFullscreenTargetsCombinesSlotsInOrder)
{
    initAt640();
    int t[4];
    for (int& i : t)
        i = createRenderTarget(32, 32, 0, 0);
    // Each of the first three slots lights one channel, so swapped slots show up as swapped
    // weights. The white fourth adds its 0.0625 to all three: red becomes 0.5 + 0.0625 = 0.5625,
    // about 143 of 255.
    fillTarget(t[0], 1, 0, 0, 1);
    fillTarget(t[1], 0, 1, 0, 1);
    fillTarget(t[2], 0, 0, 1, 1);
    fillTarget(t[3], 1, 1, 1, 1);
    int out = createRenderTarget(32, 32, 0, 0);
    const float coeff[4] = {0.5f, 0.25f, 0.125f, 0.0625f};
    queueUniformVec4("coeff", coeff);
    bindRenderTarget(out);
    drawFullscreenTargets(t);
    unbindRenderTarget(out);
    Image img = readTarget(out);
    EXPECT_NEAR(img[0], 0.5625 * 255, 1);
    EXPECT_NEAR(img[1], 0.3125 * 255, 1);
    EXPECT_NEAR(img[2], 0.1875 * 255, 1);
    EXPECT_EQ(overlayQuad.textures[4], -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(overlayQuad.textures[i], renderTargetTexture(t[i]));
}

TEST_F(PostChain, BloomPassUploadsScaledCoefficients)
{
    initAt640();
    int destination = createRenderTarget(160, 90, 0, 0);
    GLint location = glGetUniformLocation((GLuint)bloomCombineProgram, "coeff");
    // GL gives -1 for a uniform the linked program does not use, and the read-back below would
    // then be meaningless.
    ASSERT_GE(location, 0);
    // The four base weights are multiplied by the amount, so an amount of 2 turns 0.3 into 0.6.
    struct Case {
        float amount;
        float coeff[4];
    } cases[] = {{1.0f, {0.5f, 0.3f, 0.23f, 0.18f}}, {2.0f, {1.0f, 0.6f, 0.46f, 0.36f}}};
    for (const Case& c : cases) {
        bloomPass(spareFullTarget, destination, c.amount);
        GLfloat uploaded[4] = {};
        // Uniform values stay in the program after the draw, which is why they can be inspected
        // once bloomPass has returned.
        glGetUniformfv((GLuint)bloomCombineProgram, location, uploaded);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(uploaded[i], c.coeff[i]) << "amount " << c.amount << " component " << i;
        // An entry still queued here would be carried into the next draw.
        EXPECT_EQ(uniformQueue.count, 0);
    }
}

TEST_F(PostChain, BloomPassWithDestinationZeroDrawsIntoTheBoundFramebuffer)
{
    initAt640();
    int outer = createRenderTarget(64, 64, 0, 0);
    fillTarget(spareFullTarget, 1, 1, 1, 1);
    // Starting from black means a 255 at the end can only have come from the bloom pass.
    fillTarget(outer, 0, 0, 0, 1);
    // Destination 0 means whatever is bound at the time, not the target in slot 0, so outer has to
    // stay bound through both the pass and the read.
    bindRenderTarget(outer);
    bloomPass(spareFullTarget, 0, 1.0f);
    unsigned char p[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    unbindRenderTarget(outer);
    // A white image blurs to white on every level: 0.5 + 0.3 + 0.23 + 0.18 > 1.
    EXPECT_EQ(p[0], 255);
}

TEST_F(PostChain, ApplyBloomStrengthZeroIsAnExactCopy)
{
    initAt640();
    int destination = createRenderTarget(640, 360, 0, 0);
    Image pattern((size_t)640 * 360 * 4);
    // A fixed seed gives the same noise on every run. The top byte is used because the low bits of
    // such a generator repeat after short periods, and the unsigned overflow wraps by definition.
    uint32_t state = 12345;
    for (uint8_t& b : pattern) {
        state = state * 1664525u + 1013904223u;
        b = (uint8_t)(state >> 24);
    }
    writeTarget(spareFullTarget, pattern);
    // A negative strength must behave like zero.
    for (float strength : {0.0f, -2.0f}) {
        // Without this clear, the second round could pass on the picture left by the first.
        fillTarget(destination, 0, 0, 0, 0);
        applyBloom(spareFullTarget, destination, 1.0f, strength);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 921600 bytes per image.
        EXPECT_TRUE(readTarget(destination) == pattern) << "strength " << strength;
    }
}

TEST_F(PostChain, ApplyBloomCrossFadeIsContinuousAndHitsFullPassImages)
{
    initAt640();
    // A bright square on black, so each pass spreads it further.
    Image square((size_t)640 * 360 * 4, 0);
    for (int y = 150; y < 210; ++y)
        for (int x = 290; x < 350; ++x)
            for (int c = 0; c < 4; ++c)
                square[((size_t)y * 640 + x) * 4 + c] = 255;
    int source = spareFullTarget;
    writeTarget(source, square);

    // The images after 0 to 5 chained passes, each in a target of its own.
    std::vector<Image> passes{square};
    // Each pass reads the target the previous one wrote, so passes[k] holds the source after k
    // passes.
    int from = source;
    for (int k = 1; k <= 5; ++k) {
        int to = createRenderTarget(640, 360, 0, 0);
        bloomPass(from, to, 1.0f);
        passes.push_back(readTarget(to));
        from = to;
    }

    int destination = createRenderTarget(640, 360, 0, 0);
    // A strength between n and n + 1 blends pass n toward pass n + 1, and a whole number belongs
    // to the lower interval: 2.0 is passes[1] at weight 1, while 2.0001 is passes[2] at nearly 0.
    // Both give the same picture, which is the continuity under test. 7.0 is capped at the fifth
    // pass.
    struct Case {
        float strength;
        int lower; // the result is passes[lower] mixed toward passes[lower + 1]
        float weight;
    } cases[] = {
        {0.5f, 0, 0.5f}, {1.0f, 0, 1.0f},   {2.0f, 1, 1.0f}, {2.0001f, 2, 0.0f},
        {2.5f, 2, 0.5f}, {4.75f, 4, 0.75f}, {7.0f, 4, 1.0f},
    };
    for (const Case& c : cases) {
        applyBloom(source, destination, 1.0f, c.strength);
        Image out = readTarget(destination);
        const Image& a = passes[c.lower];
        const Image& b = passes[c.lower + 1];
        int worst = 0;
        for (size_t i = 0; i < out.size(); i += 4) {
            for (int ch = 0; ch < 3; ++ch) {
                float expected = a[i + ch] * (1.0f - c.weight) + b[i + ch] * c.weight;
                // Keeping only the largest error leaves one assertion per strength instead of one
                // per channel. Rounding lets a difference of 1.4 count as 1.
                worst = std::max(worst, (int)std::lround(std::fabs(out[i + ch] - expected)));
            }
        }
        EXPECT_LE(worst, 1) << "strength " << c.strength;
        // The override has to read -1 again after every call, so that no fade weight lingers into
        // the next draw.
        EXPECT_EQ(overlayAlphaOverride, -1.0f);
    }
}

TEST_F(PostChain, BlurProgramSixUsesTheRadius17KernelBothWays)
{
    createRenderTarget(8, 8, 0, 0);
    // The width runs 640, 320, 160, 80 and the height 360, 180, 90, 45.
    initPostProcessing(2560, 1440); // level 3 is 80 x 45
    int level = 3;
    int source = downTargets[level], out = blurTargets[level], temp = blurTempTargets[level];
    const int w = 80, h = 45, cx = 40, cy = 22;
    // A line is constant along its own direction, so blurring that way leaves it unchanged, and a
    // cut across it shows the other pass's kernel alone.
    struct Case {
        bool verticalLine; // a line across the image shows the other direction's profile
    } cases[] = {{true}, {false}};
    for (const Case& c : cases) {
        Image line((size_t)w * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (c.verticalLine ? x == cx : y == cy)
                    for (int ch = 0; ch < 4; ++ch)
                        line[((size_t)y * w + x) * 4 + ch] = 255;
        writeTarget(source, line);
        for (int programIndex : {2, 6}) {
            blurPass(source, out, temp, programIndex);
            Image img = readTarget(out);
            // Takes a signed distance from the line and samples across it at mid-image. Distances
            // up to 20 stay inside: 40 ± 20 in x and 22 ± 20 in y.
            auto profile = [&](int d) {
                int x = c.verticalLine ? cx + d : w / 2;
                int y = c.verticalLine ? h / 2 : cy + d;
                return (int)img[((size_t)y * w + x) * 4];
            };
            // Ends up as the farthest distance that still received light; the loop looks three
            // texels past 17 so that an overshoot would be noticed.
            int reach = 0;
            for (int d = 1; d <= 20; ++d) {
                EXPECT_NEAR(profile(d), profile(-d), 1) << d;
                if (profile(d) > 0)
                    reach = d;
            }
            // Program 2 was generated for level 1, four times the size, so here its taps stay
            // within a few texels; tails below 1/255 vanish in 8 bits.
            if (programIndex == 2)
                EXPECT_LT(reach, 10) << "vertical line " << c.verticalLine;
            else
                EXPECT_GE(reach, 10) << "vertical line " << c.verticalLine;
            EXPECT_LE(reach, 17);
        }
    }
}
