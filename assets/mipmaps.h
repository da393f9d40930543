// Mipmap chains of RGBA textures built on the CPU, so that loading a texture does not make the
// GL driver compile and run a blit per level. Each level is sampled from the one above it the
// way Mesa's software renderer does glGenerateMipmap (bilinear at the new texel centres, 8-bit
// weights), so the levels match that driver's bit for bit at the production's sizes.
#pragma once

#include <cstddef>
#include <cstdint>

// Side of the level below one of side n: half, rounded down, at least 1.
inline int mipSide(int n)
{
    return n > 1 ? n / 2 : 1;
}

// Fills dst (dstWidth x dstHeight RGBA pixels) from src (srcWidth x srcHeight), each side of
// dst being mipSide of the source's. xTable and yTable are scratch of 2 * dstWidth and
// 2 * dstHeight ints.
void downsampleLevel(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth, int dstHeight,
                     int* xTable, int* yTable);

// Bytes of levels 1 and below of a width x height RGBA texture, one after the other.
size_t mipmapChainBytes(int width, int height);

// Levels 1 and below of pixels (width x height, RGBA) into one malloc'ed buffer of
// mipmapChainBytes; null when memory runs out, and for a 1 x 1 picture, which has none.
uint8_t* buildMipmapChain(const uint8_t* pixels, int width, int height);

// Uploads a chain made by buildMipmapChain as levels 1 and below of the GL_TEXTURE_2D bound now.
void uploadMipmapLevels(const uint8_t* chain, int width, int height);

// Both of the above for the bound texture whose level 0 holds pixels. 0 when the memory for
// the chain cannot be had; nothing is uploaded then.
int uploadMipmapChain(const uint8_t* pixels, int width, int height);
