// Output helpers of the content generator: whole files, and RGBA images written as TGA, JPEG
// or PNG. Paths are joined and files read through the engine's base/file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/file.h" // Required for: readWholeFile, joinPath (the generator reads and joins through them)

// Whole file; returns 1 on success, else logs the path on stderr and returns 0.
int writeWholeFile(const std::string& path, const void* bytes, size_t size);
int writeTextFile(const std::string& path, const std::string& text);
// Whole file into text; 0 (and a message naming the path) when it cannot be read.
int readTextFile(const std::string& path, std::string& text);

// 8-bit RGBA image, row 0 at the top as the picture is seen.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width * height * 4
};

void initImage(Image& image, int width, int height, uint32_t rgba = 0x000000FF);
inline uint8_t* pixelAt(Image& image, int x, int y)
{
    return &image.pixels[(size_t(y) * image.width + x) * 4];
}

// Uncompressed TGA, bottom-left origin (rows stored bottom first), 24 bits when withAlpha is
// 0, else 32 bits with 8 alpha bits declared.
int writeTga(const std::string& path, const Image& image, int withAlpha);
// The same file's bytes.
std::vector<uint8_t> encodeTga(const Image& image, int withAlpha);
// Baseline JPEG of the RGB channels (the alpha is dropped).
int writeJpeg(const std::string& path, const Image& image, int quality);
// RGBA PNG, used for previews.
int writePng(const std::string& path, const Image& image);
