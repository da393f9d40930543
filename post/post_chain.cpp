/*
 * Builds a pyramid of ever smaller targets and the programs that filter them, then makes bloom
 * from both. bloomPass shrinks the source level by level, blurs each level through blurPass and
 * adds up the first four in one combine draw; applyBloom chains such passes and fades between the
 * last two results. The targets and programs are globals shared by all these calls, so
 * initPostProcessing must run first, and each bloom pass overwrites the pyramid of the one before.
 */
#include "post/post_chain.h"

#include "post/blur_generator.h"
#include "post/render_targets.h"
#include "render/material.h" // Required for: queueUniformVec4, BLEND_OPAQUE, BLEND_ALPHA
#include "render/overlay.h"  // Required for: drawFullScreenOverlay, overlayAlphaOverride

//----------------------------------------------------------------------------------
// Global Variables

const float BLUR_FALLOFFS[BLUR_KERNELS] = {0.55f, 0.3f, 0.2f, 0.17f};
// They add up to 1.21, so with an amount of 1 a flat area comes out 21 percent brighter after each
// pass.
const float BLOOM_COEFFICIENTS[4] = {0.5f, 0.3f, 0.23f, 0.18f};

int bloomFinalTarget = -1;
int bloomPreviousTarget = -1;
int spareFullTarget = -1;
int downTargets[POST_LEVELS] = {-1, -1, -1, -1, -1, -1};
int blurTargets[POST_LEVELS] = {-1, -1, -1, -1, -1, -1};
int blurTempTargets[POST_LEVELS] = {-1, -1, -1, -1, -1, -1};

ShaderProgram blurPrograms[BLUR_PROGRAM_COUNT];
ShaderProgram bloomCombineProgram;
ShaderProgram downsampleProgram;
ShaderProgram brightPassProgram;

const char BLOOM_COMBINE_VERTEX_SOURCE[] =
    "attribute vec3 PosAttribute;attribute vec2 TexAttribute;precision mediump float;varying  vec2 TexCoord;void main(){\tgl_Position = vec4(PosAttribute, 1.0);\tTexCoord    = TexAttribute;}";
// coeff.x to coeff.w weight tex0 to tex3 in that order, so the texture order given to the combine
// draw must match the coefficients.
const char BLOOM_COMBINE_FRAGMENT_SOURCE[] =
    "precision highp float;varying  vec2 TexCoord;uniform vec4 coeff;uniform sampler2D tex0;uniform sampler2D tex1;uniform sampler2D tex2;uniform sampler2D tex3;void main(){\tgl_FragColor = texture2D(tex0, TexCoord)*coeff.x + texture2D(tex1, TexCoord)*coeff.y + texture2D(tex2, TexCoord)*coeff.z + texture2D(tex3, TexCoord)*coeff.w;}";

// The texel size of a 1280 x 720 image is written in, whatever the size drawn.
const char DOWNSAMPLE_VERTEX_SOURCE[] =
    "precision mediump float; attribute  vec3 PosAttribute; attribute  vec2 TexAttribute; vec2 twoTexelSize = vec2(2./1280.,2./720.);varying  vec2 TexCoord1;varying  vec2 TexCoord2;varying  vec2 TexCoord3;varying  vec2 TexCoord4;void main(){  TexCoord1 = TexAttribute;  TexCoord2 = TexAttribute + vec2(twoTexelSize.x, 0);  TexCoord3 = TexAttribute + vec2(twoTexelSize.x, twoTexelSize.y);  TexCoord4 = TexAttribute + vec2(0, twoTexelSize.y);  gl_Position = vec4(PosAttribute, 1.0);}";
const char DOWNSAMPLE_FRAGMENT_SOURCE[] =
    "precision mediump float;varying  vec2 TexCoord1;varying  vec2 TexCoord2;varying  vec2 TexCoord3;varying  vec2 TexCoord4;uniform sampler2D tex0;void main(){\t\tgl_FragColor = (texture2D(tex0, TexCoord1) + \t\t            \ttexture2D(tex0, TexCoord2) +            \t\t\ttexture2D(tex0, TexCoord3) +\t\t\t\t\t\ttexture2D(tex0, TexCoord4)) * 0.25;}";

const char BRIGHT_PASS_VERTEX_SOURCE[] =
    "attribute vec3 PosAttribute;attribute vec2 TexAttribute; precision mediump float;varying  vec2 TexCoord;void main(){\tgl_Position = vec4(PosAttribute, 1.0);\tTexCoord    = TexAttribute; }";
// A channel at 0.8 comes out as 0.5 and one at 0.2 as 0. Alpha is treated the same way, so an
// alpha of 1 becomes 0.7.
const char BRIGHT_PASS_FRAGMENT_SOURCE[] =
    "precision mediump float;varying  vec2 TexCoord;  float\tthreshold = 0.3;  float\tscalar = 1.;uniform sampler2D tex0;void main(){\tgl_FragColor = max((texture2D(tex0, TexCoord) - threshold)*scalar, vec4(0.0,0.0,0.0,0.0));}";

namespace {

constexpr int MAX_BLOOM_PASSES = 5;

// Every draw of the chain covers its whole target, so nothing needs clearing.
void copyTarget(int source, int destination, ShaderProgram program, int blendMode)
{
    // source and destination must be different targets, since the draw samples one while writing
    // the other.
    bindRenderTarget(destination);
    const Texture texture[1] = {renderTargetTexture(source)};
    drawFullScreenOverlay(texture, 1, blendMode, program);
    unbindRenderTarget(destination);
}

} // namespace

//----------------------------------------------------------------------------------
// Module Functions Definition

void initPostProcessing(int width, int height)
{
    bloomFinalTarget = createRenderTarget(width, height, 0, 0);
    bloomPreviousTarget = createRenderTarget(width, height, 0, 0);
    spareFullTarget = createRenderTarget(width, height, 0, 0);
    int w = width / 4;
    int h = height / 4;
    // The integer halving drops remainders: 1280 x 720 gives levels of 320 x 180, 160 x 90, 80 x
    // 45, 40 x 22, 20 x 11 and 10 x 5.
    for (int level = 0; level < POST_LEVELS; ++level) {
        downTargets[level] = createRenderTarget(w, h, 0, 0);
        blurTargets[level] = createRenderTarget(w, h, 0, 0);
        blurTempTargets[level] = createRenderTarget(w, h, 0, 0);
        w /= 2;
        h /= 2;
    }
    createPostPrograms(width, height);
}

void createPostPrograms(int width, int height)
{
    // The same divisions as for the targets in initPostProcessing. Change both together, because
    // the blur offsets are literals in units of these sizes and would otherwise miss the texel
    // centres they are computed for.
    int w = width / 4;
    int h = height / 4;
    for (int k = 0; k < BLUR_KERNELS; ++k) {
        int radius = 0;
        float* weights = gaussianWeights(BLUR_FALLOFFS[k], &radius);
        blurPrograms[2 * k] = generateBlurProgram(weights, radius, 0, w, h);
        blurPrograms[2 * k + 1] = generateBlurProgram(weights, radius, 1, w, h);
        // The weights are already written into the shader text as numbers, so the table can go. If
        // it was null, both programs are 0 and delete[] does nothing.
        delete[] weights;
        w /= 2;
        h /= 2;
    }
    bloomCombineProgram = loadImagePassProgram(BLOOM_COMBINE_VERTEX_SOURCE, BLOOM_COMBINE_FRAGMENT_SOURCE);
    downsampleProgram = loadImagePassProgram(DOWNSAMPLE_VERTEX_SOURCE, DOWNSAMPLE_FRAGMENT_SOURCE);
    brightPassProgram = loadImagePassProgram(BRIGHT_PASS_VERTEX_SOURCE, BRIGHT_PASS_FRAGMENT_SOURCE);
}

void blurPass(int source, int destination, int temp, int programIndex)
{
    // The pair takes two entries, so 6 is the highest index that passes, with its vertical half at
    // 7.
    if (programIndex < 0 || programIndex + 1 >= BLUR_PROGRAM_COUNT)
        return;
    // A Gaussian splits into a horizontal and a vertical pass, so radius 5 costs 11 + 11 taps
    // instead of 121. temp must differ from both source and destination, as it is written in the
    // first draw and read in the second.
    copyTarget(source, temp, blurPrograms[programIndex], BLEND_OPAQUE);
    copyTarget(temp, destination, blurPrograms[programIndex + 1], BLEND_OPAQUE);
}

void drawFullscreenTargets(const int targetIndexes[4])
{
    const Texture textures[4] = {
        renderTargetTexture(targetIndexes[0]),
        renderTargetTexture(targetIndexes[1]),
        renderTargetTexture(targetIndexes[2]),
        renderTargetTexture(targetIndexes[3]),
    };
    // Draws into whatever framebuffer is bound and expects the coeff uniform to be queued already,
    // as bloomPass does.
    drawFullScreenOverlay(textures, 4, BLEND_OPAQUE, bloomCombineProgram);
}

void bloomPass(int source, int destination, float amount)
{
    copyTarget(source, downTargets[0], downsampleProgram, BLEND_OPAQUE);
    blurPass(downTargets[0], blurTargets[0], blurTempTargets[0], 0);
    for (int level = 1; level < POST_LEVELS; ++level) {
        // Each level is made from the unblurred level above, so blurs do not pile up down the
        // pyramid.
        copyTarget(downTargets[level - 1], downTargets[level], 0, BLEND_OPAQUE);
        // Levels 0 to 5 get index 0, 2, 4, 6, 6, 6: there are four kernels, so the last pair also
        // serves levels 4 and 5.
        int programIndex = 2 * level < 6 ? 2 * level : 6;
        blurPass(downTargets[level], blurTargets[level], blurTempTargets[level], programIndex);
    }

    // Queued by pointer: c must live until the combine below has drawn.
    float c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = BLOOM_COEFFICIENTS[i] * amount;
    queueUniformVec4("coeff", c);

    if (destination != 0)
        bindRenderTarget(destination);
    // Same order as c, so level 0 gets the largest weight.
    const int levels[4] = {blurTargets[0], blurTargets[1], blurTargets[2], blurTargets[3]};
    drawFullscreenTargets(levels);
    if (destination != 0)
        unbindRenderTarget(destination);
}

void applyBloom(int source, int destination, float amount, float strength)
{
    // Written as a negation so that NaN also ends in the plain copy.
    if (!(strength > 0.0f)) {
        copyTarget(source, destination, 0, BLEND_OPAQUE);
        return;
    }
    // Rounds strength up to a whole number from 1 to 5: 2.3 gives 3 passes, 2.0 gives 2 and 7
    // gives 5.
    int passes = 1;
    while (passes < MAX_BLOOM_PASSES && strength > (float)passes)
        ++passes;

    // The last pass writes bloomFinalTarget, the one before it bloomPreviousTarget.
    int from = source;
    for (int i = 0; i < passes; ++i) {
        // Counting back from the end makes the targets alternate and the last pass land in
        // bloomFinalTarget. With 3 passes the order is final, previous, final, which leaves the
        // two-pass image in bloomPreviousTarget.
        int to = (passes - 1 - i) % 2 == 0 ? bloomFinalTarget : bloomPreviousTarget;
        bloomPass(from, to, amount);
        from = to;
    }

    // The weight is strength's position in the interval (passes - 1, passes], so the image
    // changes continuously and an integral strength k shows the full k-pass image; above
    // the last interval it stays at the full five-pass image.
    float weight = strength - (float)(passes - 1);
    if (weight > 1.0f)
        weight = 1.0f;

    bindRenderTarget(destination);
    // At strength 2.3 the base is the two-pass image and the three-pass image goes over it with
    // weight 0.3. Up to strength 1 the base is source itself, read again after the passes, so
    // source must not be bloomFinalTarget, nor may it be destination.
    const Texture base[1] = {renderTargetTexture(strength > 1.0f ? bloomPreviousTarget : source)};
    drawFullScreenOverlay(base, 1, BLEND_OPAQUE, 0);
    overlayAlphaOverride = weight;
    const Texture last[1] = {renderTargetTexture(bloomFinalTarget)};
    drawFullScreenOverlay(last, 1, BLEND_ALPHA, 0);
    // The override is a global read by the overlay code, so it is set for this one draw and put
    // back to -1 for later ones.
    overlayAlphaOverride = -1.0f;
    unbindRenderTarget(destination);
}
