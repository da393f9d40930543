// Mipmap chains of RGBA textures built on the CPU, so that loading a texture does not make the
// GL driver compile and run a blit per level. Each level is sampled from the one above it the
// way Mesa's software renderer does glGenerateMipmap (bilinear at the new texel centres, 8-bit
// weights), so the levels match that driver's bit for bit at the production's sizes.
#pragma once

#include <cstdint>

// Side of the level below one of side n: half, rounded down, at least 1.
inline int mipSide(int n)
{
    return n > 1 ? n / 2 : 1;
}

// Fills dst (dstWidth x dstHeight RGBA pixels) from src (srcWidth x srcHeight), each side of
// dst being mipSide of the source's. xTable and yTable are scratch of 2 * dstWidth and
// 2 * dstHeight ints.
void downsampleLevel(const uint8_t* src, int srcWidth, int srcHeight, uint8_t* dst, int dstWidth,
                     int dstHeight, int* xTable, int* yTable);

// Uploads levels 1 and below of the GL_TEXTURE_2D bound now, whose level 0 holds pixels
// (width x height, RGBA). 0 when the scratch memory cannot be had; nothing is uploaded then.
int uploadMipmapChain(const uint8_t* pixels, int width, int height);
