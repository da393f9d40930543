#include "assets/texture.h"

#include <GL/glew.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h> // after cstdio: it needs FILE

#include "assets/asset_prefetch.h"
#include "assets/descriptor.h"
#include "assets/mipmaps.h"
#include "base/file.h"          // Required for: FileRead, readWholeFile, FILE_MISSING, FILE_NO_MEMORY, ...
#include "base/log.h"           // Required for: logMessage, checkGlError
#include "common/tga/src/tga.h" // Required for: TgaHeader, TgaImage, HAS_COLOR_MAP, tgaPixelSize, ...

//----------------------------------------------------------------------------------
// Constants
//----------------------------------------------------------------------------------

// Alpha given to pixels whose file has no alpha bits.
constexpr uint8_t ALPHA_2D = 0;
constexpr uint8_t ALPHA_CUBE_FACE = 255;

constexpr int CUBE_FACES = 6;

//----------------------------------------------------------------------------------
// Shared failure paths
//----------------------------------------------------------------------------------

static bool fileOpens(const char* path)
{
    FILE* file = std::fopen(path, "r");
    if (!file) {
        logMessage("Can't find file <%s>\n", path);
        return false;
    }
    std::fclose(file);
    return true;
}

// Checked on the header, before any pixel is decoded: a JPEG of a few bytes may declare a
// picture of gigabytes.
static bool sizeFits(const char* path, long width, long height, int maxSide)
{
    if (!(width >= 1 && height >= 1 && width <= maxSide && height <= maxSide)) {
        logMessage("Can't use image <%s>: %ld x %ld pixels, a texture takes 1 to %d per side\n", path, width, height,
                   maxSide);
        return false;
    }
    unsigned long long bytes = (unsigned long long)width * (unsigned long long)height * 4;
    if (bytes > TEXTURE_PIXEL_BUDGET) {
        logMessage("Can't use image <%s>: %ld x %ld pixels take %llu MiB, a picture may take %llu MiB\n", path, width,
                   height, bytes >> 20, TEXTURE_PIXEL_BUDGET >> 20);
        return false;
    }
    return true;
}

static int maxTextureSize(GLenum limit)
{
    GLint size = 0;
    glGetIntegerv(limit, &size);
    return size;
}

//----------------------------------------------------------------------------------
// TGA pixels to RGBA
//----------------------------------------------------------------------------------

static uint8_t expand5(unsigned value)
{
    return uint8_t((value << 3) | (value >> 2));
}

// A 16-bit pixel or map entry: A RRRRR GGGGG BBBBB, little-endian.
static void unpack16(const uint8_t* in, uint8_t* out, bool keepAlpha, uint8_t opaque)
{
    unsigned value = in[0] | (in[1] << 8);
    out[0] = expand5((value >> 10) & 31);
    out[1] = expand5((value >> 5) & 31);
    out[2] = expand5(value & 31);
    out[3] = keepAlpha ? ((value & 0x8000) ? 255 : 0) : opaque;
}

// One colour value of entryBits (15, 16, 24 or 32; 24 and 32 already in r, g, b order).
static void unpackColor(const uint8_t* in, int entryBits, uint8_t* out, bool keepAlpha, uint8_t opaque)
{
    if (entryBits <= 16) {
        unpack16(in, out, keepAlpha, opaque);
        return;
    }
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = (entryBits == 32 && keepAlpha) ? in[3] : opaque;
}

// 24-bit pixels, or 32-bit ones whose fourth byte is no alpha, with the given alpha: the
// common case, kept to one plain loop.
static void expandTrueColor(const uint8_t* __restrict in, uint8_t* __restrict out, size_t count, int pixelSize,
                            uint8_t alpha)
{
    for (size_t i = 0; i < count; ++i, in += pixelSize, out += 4) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = alpha;
    }
}

// The reader's pixels (file order, red and blue already swapped) as RGBA. 32-bit pixels
// with alpha bits are taken over as they are; everything else is expanded into a new buffer.
// Null when the format has no RGBA form here (reported).
static uint8_t* tgaToRgba(const char* path, const TgaHeader& header, TgaImage& image, uint8_t opaque)
{
    const bool alpha = header.alphaBits != 0;
    const size_t count = size_t(header.width) * header.height;
    if (header.depth == 32 && alpha) {
        uint8_t* pixels = image.pixels;
        image.pixels = nullptr;
        return pixels;
    }
    const bool mapped = (image.flags & HAS_COLOR_MAP) && header.depth == 8 && header.imageType == 1;
    const int entryBits = header.colorMapEntrySize;
    if (mapped && entryBits != 15 && entryBits != 16 && entryBits != 24 && entryBits != 32) {
        logMessage("Can't read TGA file <%s>: %d-bit colour map entries\n", path, entryBits);
        return nullptr;
    }
    uint8_t* rgba = static_cast<uint8_t*>(std::malloc(count * 4));
    if (!rgba) {
        logMessage("Can't read TGA file <%s>: out of memory\n", path);
        return nullptr;
    }
    const uint8_t* in = image.pixels;
    uint8_t* out = rgba;
    const int pixelSize = tgaPixelSize(header);
    const bool grey = header.imageType == 3;
    const size_t entrySize = size_t((entryBits + 7) / 8);
    if (header.depth == 24 || header.depth == 32) {
        expandTrueColor(in, out, count, pixelSize, opaque);
        return rgba;
    }
    for (size_t i = 0; i < count; ++i, in += pixelSize, out += 4) {
        if (mapped) {
            // Entries below the first index or past the map have no colour: black.
            long entry = long(in[0]) - header.colorMapIndex;
            if (entry >= 0 && entry < header.colorMapLength) {
                unpackColor(image.colorMap + size_t(entry) * entrySize, entryBits, out, alpha, opaque);
            } else {
                out[0] = out[1] = out[2] = 0;
                out[3] = opaque;
            }
        } else if (header.depth == 8 || (grey && header.depth == 16)) {
            out[0] = out[1] = out[2] = in[0];
            out[3] = (header.depth == 16 && alpha) ? in[1] : opaque;
        } else {
            unpackColor(in, header.depth, out, alpha, opaque);
        }
    }
    return rgba;
}

int decodeTgaImage(const char* path, TextureImage* result, uint8_t opaqueAlpha, int maxSide)
{
    TgaFile* file = openTga(path);
    if (!file) {
        logMessage("Can't read TGA file <%s>: %s\n", path, tgaErrorText(TGA_OPEN_FAILED));
        return 0;
    }
    // The header alone first, so an image too large for a texture costs no pixel memory.
    if (readTgaHeader(file) != TGA_SUCCESS) {
        logMessage("Can't read TGA file <%s>: %s\n", path, tgaErrorText(file->lastError));
        closeTga(file);
        return 0;
    }
    if (!sizeFits(path, file->header.width, file->header.height, maxSide)) {
        closeTga(file);
        return 0;
    }
    TgaImage image = {};
    image.flags = READ_PIXELS | SWAP_RB;
    readTgaImage(file, &image);
    uint8_t* rgba = nullptr;
    if (!(image.flags & READ_PIXELS))
        logMessage("Can't read TGA file <%s>: %s\n", path, tgaErrorText(file->lastError));
    else
        rgba = tgaToRgba(path, file->header, image, opaqueAlpha);
    if (rgba) {
        result->width = file->header.width;
        result->height = file->header.height;
        result->pixels = rgba;
    }
    freeTgaImage(&image);
    closeTga(file);
    return rgba != nullptr;
}

//----------------------------------------------------------------------------------
// JPEG
//----------------------------------------------------------------------------------

// libjpeg's standard error manager would end the process on a fatal error; this one logs
// the message with the path and returns to the decoder's caller.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf escape;
    const char* path;
};

static void jpegOutputMessage(j_common_ptr decoder)
{
    char text[JMSG_LENGTH_MAX];
    decoder->err->format_message(decoder, text);
    logMessage("JPEG file <%s>: %s\n", reinterpret_cast<JpegErrorManager*>(decoder->err)->path, text);
}

static void jpegErrorExit(j_common_ptr decoder)
{
    decoder->err->output_message(decoder);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(decoder->err)->escape, 1);
}

// Copies one decoded row of r, g, b, x pixels with alpha 0, as these textures want it.
static void copyWithoutAlpha(const uint8_t* __restrict in, uint8_t* __restrict out, int width)
{
    const uint32_t colourBits = 0x00FFFFFFu; // bytes 0 to 2 of a little-endian word
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, in + 4 * x, 4);
        pixel &= colourBits;
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}

// Decodes bytes already in memory; the caller keeps and frees them.
static int decodeJpegBytes(const char* path, const uint8_t* data, size_t size, TextureImage* result, int maxSide)
{
    jpeg_decompress_struct decoder;
    JpegErrorManager errors;
    decoder.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorExit;
    errors.base.output_message = jpegOutputMessage;
    errors.path = path;
    decoder.mem = nullptr; // so that the error path may destroy a decoder never created
    // Set after setjmp and released on the error path, hence volatile.
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&decoder);
        std::free(pixels);
        return 0;
    }
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data, static_cast<unsigned long>(size));
    jpeg_read_header(&decoder, TRUE);
    if (!sizeFits(path, long(decoder.image_width), long(decoder.image_height), maxSide)) {
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    // Grey and colour pictures come out as r, g, b, x (grey as g, g, g, x); four-component
    // pictures (CMYK) as decoded.
    const bool fourComponents = decoder.num_components == 4;
    if (!fourComponents)
        decoder.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&decoder);
    const int width = int(decoder.output_width);
    const int height = int(decoder.output_height);
    if (decoder.output_components != 4) {
        logMessage("Can't read JPEG file <%s>: %d colour components\n", path, decoder.output_components);
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    const size_t stride = size_t(width) * 4;
    pixels = static_cast<uint8_t*>(std::malloc(stride * size_t(height)));
    if (!pixels) {
        logMessage("Can't read JPEG file <%s>: out of memory\n", path);
        jpeg_destroy_decompress(&decoder);
        return 0;
    }
    // Decoded into a row that stays in the cache, then copied with alpha cleared.
    JSAMPARRAY row =
        decoder.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&decoder), JPOOL_IMAGE, JDIMENSION(stride), 1);
    // The first decoded row is the top of the picture; it goes last, so row 0 is the bottom.
    while (decoder.output_scanline < decoder.output_height) {
        // The memory source never suspends; a row not delivered would leave a hole.
        if (jpeg_read_scanlines(&decoder, row, 1) != 1) {
            logMessage("Can't read JPEG file <%s>: a row was not delivered\n", path);
            jpeg_destroy_decompress(&decoder);
            std::free(pixels);
            return 0;
        }
        uint8_t* out = pixels + size_t(height - int(decoder.output_scanline)) * stride;
        if (fourComponents)
            std::memcpy(out, row[0], stride);
        else
            copyWithoutAlpha(row[0], out, width);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    result->width = width;
    result->height = height;
    result->pixels = pixels;
    return 1;
}

int decodeJpegImage(const char* path, TextureImage* result, int maxSide)
{
    uint8_t* data = nullptr;
    size_t size = 0;
    FileRead read = readWholeFile(path, &data, &size);
    if (read == FILE_MISSING) {
        logMessage("Can't find file <%s>\n", path);
        return 0;
    }
    if (read == FILE_NO_MEMORY) {
        logMessage("Can't read JPEG file <%s>: out of memory\n", path);
        return 0;
    }
    // A file that opens but cannot be read is decoded as an empty one, which libjpeg names.
    int ok = decodeJpegBytes(path, data, read == FILE_READ_OK ? size : 0, result, maxSide);
    std::free(data);
    return ok;
}

//----------------------------------------------------------------------------------
// GL upload
//----------------------------------------------------------------------------------

// chain: the image's levels below level 0 made ahead, or null to make them here.
static Texture upload2D(Texture* target, const TextureImage& image, const uint8_t* chain)
{
    checkGlError();
    GLuint name = 0;
    glGenTextures(1, &name);
    checkGlError();
    glBindTexture(GL_TEXTURE_2D, name);
    checkGlError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    checkGlError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    checkGlError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    checkGlError();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    checkGlError();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels);
    checkGlError();
    if (chain)
        uploadMipmapLevels(chain, image.width, image.height);
    else if (!uploadMipmapChain(image.pixels, image.width, image.height))
        glGenerateMipmap(GL_TEXTURE_2D);
    checkGlError();
    Texture texture = Texture(name);
    if (target)
        *target = texture;
    return texture;
}

//----------------------------------------------------------------------------------
// Loaders
//----------------------------------------------------------------------------------

int isTgaTextureName(const char* path)
{
    // The extension is looked for in the file name only, so a dot in a folder name does
    // not choose the reader; a name without one goes to the JPEG reader.
    const char* name = std::strrchr(path, '/');
    const char* dot = std::strrchr(name ? name : path, '.');
    return dot && (dot[1] == 'T' || dot[1] == 't');
}

int decodeTextureImage(const char* path, int tga, TextureImage* image, int maxSide)
{
    if (tga)
        return fileOpens(path) && decodeTgaImage(path, image, ALPHA_2D, maxSide);
    return decodeJpegImage(path, image, maxSide);
}

Texture loadTexture(Texture* target, const char* path)
{
    if (isTgaTextureName(path))
        return loadTgaTexture(target, path);
    return loadJpegTexture(target, path);
}

// The picture read ahead, else read now; then uploaded.
static Texture load2D(Texture* target, const char* path, int tga)
{
    TextureImage image = {};
    uint8_t* chain = nullptr;
    int maxSide = maxTextureSize(GL_MAX_TEXTURE_SIZE);
    if (!takePrefetchedImage(path, tga ? PREFETCH_TGA : PREFETCH_JPEG, maxSide, &image, &chain) &&
        !decodeTextureImage(path, tga, &image, maxSide))
        return -1;
    Texture texture = upload2D(target, image, chain);
    std::free(image.pixels);
    std::free(chain);
    return texture;
}

Texture loadTgaTexture(Texture* target, const char* path)
{
    return load2D(target, path, 1);
}

Texture loadJpegTexture(Texture* target, const char* path)
{
    return load2D(target, path, 0);
}

// A printf pattern with exactly one integer conversion (flags and width allowed) and
// otherwise only "%%": anything else would read arguments that are not there.
static bool isFacePattern(const char* pattern)
{
    int conversions = 0;
    for (const char* c = pattern; *c; ++c) {
        if (*c != '%')
            continue;
        if (c[1] == '%') {
            ++c;
            continue;
        }
        ++c;
        while (*c && std::strchr("-+ 0#", *c))
            ++c;
        while (*c >= '0' && *c <= '9')
            ++c;
        if (*c != 'd' && *c != 'i')
            return false;
        ++conversions;
    }
    return conversions == 1;
}

Texture loadCubeTexture(Texture* target, const char* pattern)
{
    char paths[CUBE_FACES][DATA_PATH_SIZE];
    if (!isFacePattern(pattern)) {
        logMessage("Can't use cube map pattern <%s>: it needs one %%i for the face number\n", pattern);
        return -1;
    }
    for (int face = 0; face < CUBE_FACES; ++face) {
        int length = std::snprintf(paths[face], DATA_PATH_SIZE, pattern, face);
        if (length < 0 || length >= DATA_PATH_SIZE) {
            logMessage("Can't use cube map pattern <%s>: face path longer than %d characters\n", pattern,
                       DATA_PATH_SIZE - 1);
            return -1;
        }
    }

    const int maxSide = maxTextureSize(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    int side = 0;
    for (int face = 0; face < CUBE_FACES; ++face) {
        TextureImage image = {};
        bool ok = fileOpens(paths[face]) && decodeTgaImage(paths[face], &image, ALPHA_CUBE_FACE, maxSide);
        // A cube map is complete only with six square faces of one size.
        if (ok && (image.width != image.height || (face > 0 && image.width != side))) {
            logMessage("Can't use cube map face <%s>: %d x %d pixels, the faces need %d x %d\n", paths[face],
                       image.width, image.height, face > 0 ? side : image.width, face > 0 ? side : image.width);
            ok = false;
        }
        if (!ok) {
            std::free(image.pixels);
            glDeleteTextures(1, &name);
            return -1;
        }
        side = image.width;
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.pixels);
        std::free(image.pixels);
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    Texture texture = Texture(name);
    if (target)
        *target = texture;
    return texture;
}

void freeTexture(Texture* target)
{
    if (!target)
        return;
    // GL ignores the names 0 and -1 (as unsigned, a name never handed out).
    GLuint name = GLuint(*target);
    glDeleteTextures(1, &name);
    checkGlError();
}
