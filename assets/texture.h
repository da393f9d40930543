// Textures: 2D textures from TGA or JPEG files, cube maps from six TGA files, and release.
#pragma once

#include <cstdint>

// GL texture name; -1 when no texture was made.
typedef int Texture;

Texture loadTexture(Texture* target, const char* path);
Texture loadTgaTexture(Texture* target, const char* path);
Texture loadJpegTexture(Texture* target, const char* path);
Texture loadCubeTexture(Texture* target, const char* pattern);
void freeTexture(Texture* target);

//----------------------------------------------------------------------------------
// Decoding without GL (the loaders above use these; so do the benchmarks)
//----------------------------------------------------------------------------------

// Decoded pixels one picture may take (8192 x 8192 RGBA); larger pictures are refused from
// their header, whatever the GL limit.
constexpr unsigned long long TEXTURE_PIXEL_BUDGET = 256ull << 20;

// A decoded picture: width x height pixels of 4 bytes (r, g, b, a), row 0 first as it is
// uploaded. pixels is malloc'ed and belongs to the caller.
struct TextureImage {
    int width;
    int height;
    uint8_t* pixels;
};

// Reads a TGA file into RGBA. Pixels without alpha bits get opaqueAlpha (0 for 2D textures,
// 255 for cube faces); 15/16-bit pixels are unpacked to 8 bits per channel and colour-mapped
// files have their map applied. Rows stay in file order. An image with a side of 0 or larger
// than maxSide, or beyond TEXTURE_PIXEL_BUDGET, is refused before its pixels are read. 1 on success; failures are logged
// with the path.
int decodeTgaImage(const char* path, TextureImage* image, uint8_t opaqueAlpha, int maxSide);

// 1 when loadTexture reads path with the TGA reader: the file name's extension starts with
// T or t. Other names go to the JPEG reader.
int isTgaTextureName(const char* path);

// What loadTgaTexture (tga 1) or loadJpegTexture (tga 0) decode of path, with their messages.
int decodeTextureImage(const char* path, int tga, TextureImage* image, int maxSide);

// Reads a whole JPEG file and decodes it into RGBA, grey and RGB with alpha 0, bottom row
// first. libjpeg's messages are logged with the path; on a fatal one the result is 0.
int decodeJpegImage(const char* path, TextureImage* image, int maxSide);
