// Output helpers of the content generator.
#include "content_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h> // Required for: JPEG encoding
#include <png.h>     // Required for: previews

// Creates or replaces the file; size 0 leaves an empty one and does not touch bytes. Returns 1 on
// success; after a failed write the incomplete file stays on disk.
int writeWholeFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "content: can't create <%s>\n", path.c_str());
        return 0;
    }
    size_t written = size ? std::fwrite(bytes, 1, size, file) : 0;
    // Closed before the result is judged, because buffered data may fail to reach the disk only at
    // this point.
    int closed = std::fclose(file) == 0;
    if (written != size || !closed) {
        std::fprintf(stderr, "content: can't write <%s>\n", path.c_str());
        return 0;
    }
    return 1;
}

int writeTextFile(const std::string& path, const std::string& text)
{
    return writeWholeFile(path, text.data(), text.size());
}

int readTextFile(const std::string& path, std::string& text)
{
    FileRead read = readWholeFile(path.c_str(), &text);
    if (read != FILE_READ_OK) {
        std::fprintf(stderr, "content: can't %s <%s>\n", read == FILE_MISSING ? "open" : "read", path.c_str());
        return 0;
    }
    return 1;
}

// The colour is packed with red in the highest byte and alpha in the lowest: 0x8080FFFF fills with
// red 128, green 128, blue 255 and alpha 255. Earlier pixels are overwritten.
void initImage(Image& image, int width, int height, uint32_t rgba)
{
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i + 0] = uint8_t(rgba >> 24);
        image.pixels[i + 1] = uint8_t(rgba >> 16);
        image.pixels[i + 2] = uint8_t(rgba >> 8);
        image.pixels[i + 3] = uint8_t(rgba);
    }
}

// An 18-byte header, then the pixels as blue, green, red and, if wanted, alpha. The vector starts
// zeroed, so header fields not set below stay 0. Sizes go low byte first: a width of 1024 is
// stored as 0, 4.
std::vector<uint8_t> encodeTga(const Image& image, int withAlpha)
{
    const int depth = withAlpha ? 4 : 3;
    std::vector<uint8_t> bytes(18 + size_t(image.width) * image.height * depth);
    uint8_t* h = bytes.data();
    h[2] = 2; // uncompressed true colour
    h[12] = uint8_t(image.width);
    h[13] = uint8_t(image.width >> 8);
    h[14] = uint8_t(image.height);
    h[15] = uint8_t(image.height >> 8);
    h[16] = uint8_t(depth * 8);
    h[17] = withAlpha ? 8 : 0; // alpha bits; origin bottom-left
    uint8_t* out = h + 18;
    // The image keeps its top row first, the file its bottom row, hence the walk upwards.
    for (int y = image.height - 1; y >= 0; --y) {
        const uint8_t* row = &image.pixels[size_t(y) * image.width * 4];
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* p = row + x * 4;
            *out++ = p[2];
            *out++ = p[1];
            *out++ = p[0];
            if (withAlpha)
                *out++ = p[3];
        }
    }
    return bytes;
}

int writeTga(const std::string& path, const Image& image, int withAlpha)
{
    std::vector<uint8_t> bytes = encodeTga(image, withAlpha);
    return writeWholeFile(path, bytes.data(), bytes.size());
}

// Compresses into memory, then hands the result to writeWholeFile, which reports file errors. The
// standard error handler ends the program on a fatal libjpeg error, so such a failure does not
// come back as 0.
int writeJpeg(const std::string& path, const Image& image, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Null and zero make jpeg_mem_dest allocate the buffer itself; it must be freed here after the
    // write.
    unsigned char* memory = nullptr;
    unsigned long memorySize = 0;
    jpeg_mem_dest(&cinfo, &memory, &memorySize);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* src = &image.pixels[size_t(cinfo.next_scanline) * image.width * 4];
        for (int x = 0; x < image.width; ++x)
            std::memcpy(&row[x * 3], src + x * 4, 3);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    int ok = writeWholeFile(path, memory, memorySize);
    std::free(memory);
    return ok;
}

int writePng(const std::string& path, const Image& image)
{
    png_image png;
    // libpng's simplified interface expects a zeroed structure with the version set. The stride of
    // 0 in the call below means tightly packed rows.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        std::fprintf(stderr, "content: can't write <%s>: %s\n", path.c_str(), png.message);
        return 0;
    }
    return 1;
}
