// Mipmap chains of RGBA textures built on the CPU.
#include "assets/mipmaps.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>

#include "base/log.h" // Required for: logMessage

// For each texel of a destination side: the first source texel and the 8-bit weight of the
// next one. The centre of destination texel i falls at (i + 0.5) / dst of the source, rounded
// to 1/256 of a source texel; -128 moves from texel centres to texel edges.
static void sampleTable(int srcSide, int dstSide, int* table)
{
    // The position is held as an integer in 1/256 texel steps, so the upper bits give the texel
    // and the low 8 bits its weight. Going from 5 texels to 2, i = 0 gives 320 - 128 = 192, texel
    // 0 with weight 192, and i = 1 gives 960 - 128 = 832, texel 3 with weight 64.
    for (int i = 0; i < dstSide; ++i) {
        float u = (float(i) + 0.5f) / float(dstSide);
        long fixed = lrintf(u * float(srcSide) * 256.0f) - 128;
        // Negative only when the destination side is longer than the source, which mipSide does
        // not produce.
        if (fixed < 0)
            fixed = 0;
        int first = int(fixed >> 8);
        int weight = int(fixed & 255);
        // The last texel has no next one, so its weight must be 0: the reader takes that as the
        // sign not to step past the edge. A side of 1 ends here too.
        if (first >= srcSide - 1) {
            first = srcSide - 1;
            weight = 0;
        }
        table[2 * i] = first;
        table[2 * i + 1] = weight;
    }
}

static inline int lerp8(int a, int b, int weight)
{
    // Adding 128 rounds to the nearest value. For b < a the shift rounds down: lerp8(10, 5, 128)
    // is 10 + (-512 >> 8) = 8.
    return a + (((b - a) * weight + 128) >> 8);
}

// Both sides exactly halved: every weight is one half, and lerp8(a, b, 128) is (a + b + 1) / 2.
static void halveLevel(const uint8_t* src, int srcWidth, uint8_t* dst, int dstWidth, int dstHeight)
{
    const size_t srcStride = size_t(srcWidth) * 4;
    for (int y = 0; y < dstHeight; ++y) {
        const uint8_t* top = src + size_t(2 * y) * srcStride;
        const uint8_t* bottom = top + srcStride;
        uint8_t* out = dst + size_t(y) * dstWidth * 4;
        for (int x = 0; x < dstWidth; ++x) {
            for (int c = 0; c < 4; ++c) {
                // Rounding after each average is part of the result. Texels 0 and 1 above 0 and 0
                // give 1, then 0, then 1, whereas one rounded sum of all four would give 0.
                int upper = (top[c] + top[c + 4] + 1) >> 1;
                int lower = (bottom[c] + bottom[c + 4] + 1) >> 1;
                out[c] = uint8_t((upper + lower + 1) >> 1);
            }
            top += 8;
            bottom += 8;
            out += 4;
        }
    }
}

void downsampleLevel(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight,
                     int* xTable, int* yTable)
{
    // Both sides must halve exactly. An odd side, or one that stays at 1, takes the table path.
    if (srcWidth == 2 * dstWidth && srcHeight == 2 * dstHeight) {
        halveLevel(src, srcWidth, dst, dstWidth, dstHeight);
        return;
    }
    sampleTable(srcWidth, dstWidth, xTable);
    sampleTable(srcHeight, dstHeight, yTable);
    const size_t srcStride = size_t(srcWidth) * 4;
    for (int y = 0; y < dstHeight; ++y) {
        int row = yTable[2 * y];
        int wy = yTable[2 * y + 1];
        const uint8_t* top = src + size_t(row) * srcStride;
        // A weight of 0 never reads the next row, which may not exist.
        const uint8_t* bottom = wy ? top + srcStride : top;
        uint8_t* out = dst + size_t(y) * dstWidth * 4;
        for (int x = 0; x < dstWidth; ++x) {
            int column = xTable[2 * x];
            int wx = xTable[2 * x + 1];
            const uint8_t* t0 = top + column * 4;
            const uint8_t* b0 = bottom + column * 4;
            // The right-hand neighbour follows the same rule as the row below: it is not touched
            // at weight 0.
            const uint8_t* t1 = wx ? t0 + 4 : t0;
            const uint8_t* b1 = wx ? b0 + 4 : b0;
            for (int c = 0; c < 4; ++c)
                out[c] = uint8_t(lerp8(lerp8(t0[c], t1[c], wx), lerp8(b0[c], b1[c], wx), wy));
            out += 4;
        }
    }
}

size_t mipmapChainBytes(int width, int height)
{
    size_t bytes = 0;
    // Runs until both sides are 1, so a 4 x 2 picture counts 2 x 1 and 1 x 1, 8 + 4 = 12 bytes.
    while (width > 1 || height > 1) {
        width = mipSide(width);
        height = mipSide(height);
        bytes += size_t(width) * size_t(height) * 4;
    }
    return bytes;
}

uint8_t* buildMipmapChain(const uint8_t* pixels, int width, int height)
{
    size_t bytes = mipmapChainBytes(width, height);
    if (bytes == 0)
        return nullptr;
    // Sized for level 1, the largest one built, so the same tables serve all the smaller levels.
    int tableInts = 2 * (mipSide(width) + mipSide(height));
    uint8_t* chain = (uint8_t*)std::malloc(bytes);
    int* tables = (int*)std::malloc(size_t(tableInts) * sizeof(int));
    if (!chain || !tables) {
        std::free(chain);
        std::free(tables);
        return nullptr;
    }
    const uint8_t* source = pixels;
    uint8_t* out = chain;
    int sw = width;
    int sh = height;
    while (sw > 1 || sh > 1) {
        int dw = mipSide(sw);
        int dh = mipSide(sh);
        // The row table starts right behind the 2 * dw ints of the column table.
        downsampleLevel(source, sw, sh, out, dw, dh, tables, tables + 2 * dw);
        // The next level reads the one just written, so the caller's pixels are used for level 1
        // alone.
        source = out;
        out += size_t(dw) * size_t(dh) * 4;
        sw = dw;
        sh = dh;
    }
    std::free(tables);
    return chain;
}

void uploadMipmapLevels(const uint8_t* chain, int width, int height)
{
    int level = 0;
    // Repeats the size steps of buildMipmapChain, which is how each level's offset is found. The
    // width and height must be those the chain was built with.
    while (width > 1 || height > 1) {
        width = mipSide(width);
        height = mipSide(height);
        ++level;
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, chain);
        chain += size_t(width) * size_t(height) * 4;
    }
}

int uploadMipmapChain(const uint8_t* pixels, int width, int height)
{
    // With this case gone, a null chain below can only mean that memory ran out.
    if (width <= 1 && height <= 1)
        return 1;
    uint8_t* chain = buildMipmapChain(pixels, width, height);
    if (!chain) {
        logMessage("Out of memory for the mipmaps of a %dx%d texture\n", width, height);
        return 0;
    }
    uploadMipmapLevels(chain, width, height);
    std::free(chain);
    return 1;
}
