// TGA files made by the tests: a header record written out byte by byte, a run-length
// encoder (packets kept within rows, or let across them as some writers do), and pixel
// patterns with runs in them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TgaFixture {
    uint8_t mapType = 0;
    uint8_t imageType = 2;
    uint16_t mapIndex = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 24;
    uint8_t descriptor = 0;
    Bytes id;
    Bytes map;
    Bytes data; // pixel data exactly as in the file
};

inline Bytes tgaFileBytes(const TgaFixture& f)
{
    Bytes out = {uint8_t(f.id.size()),
                 f.mapType,
                 f.imageType,
                 uint8_t(f.mapIndex),
                 uint8_t(f.mapIndex >> 8),
                 uint8_t(f.mapLength),
                 uint8_t(f.mapLength >> 8),
                 f.mapEntryBits,
                 0,
                 0,
                 0,
                 0,
                 uint8_t(f.width),
                 uint8_t(f.width >> 8),
                 uint8_t(f.height),
                 uint8_t(f.height >> 8),
                 f.depth,
                 f.descriptor};
    out.insert(out.end(), f.id.begin(), f.id.end());
    out.insert(out.end(), f.map.begin(), f.map.end());
    out.insert(out.end(), f.data.begin(), f.data.end());
    return out;
}

// Greedy encoder: a run packet for 2 or more equal pixels, raw packets otherwise, 128 pixels
// at most per packet. With crossRows the whole image is one stream, so packets may span
// the end of a row.
inline Bytes rleEncode(const Bytes& pixels, int pixelSize, int width, bool crossRows)
{
    Bytes out;
    size_t count = pixels.size() / pixelSize;
    size_t streamLength = crossRows ? count : size_t(width);
    auto same = [&](size_t a, size_t b) {
        for (int k = 0; k < pixelSize; ++k)
            if (pixels[a * pixelSize + k] != pixels[b * pixelSize + k])
                return false;
        return true;
    };
    for (size_t start = 0; start < count; start += streamLength) {
        size_t end = start + streamLength;
        size_t i = start;
        while (i < end) {
            size_t run = 1;
            while (i + run < end && run < 128 && same(i, i + run))
                ++run;
            if (run >= 2) {
                out.push_back(uint8_t(127 + run));
                out.insert(out.end(), pixels.begin() + i * pixelSize, pixels.begin() + (i + 1) * pixelSize);
                i += run;
                continue;
            }
            size_t raw = 1;
            while (i + raw < end && raw < 128 && !(i + raw + 1 < end && same(i + raw, i + raw + 1)))
                ++raw;
            out.push_back(uint8_t(raw - 1));
            out.insert(out.end(), pixels.begin() + i * pixelSize, pixels.begin() + (i + raw) * pixelSize);
            i += raw;
        }
    }
    return out;
}

// Pixels with runs of three along a row and a row-dependent value, so that both packet
// kinds occur; byte k of pixel (x, y) differs per channel.
inline Bytes patternPixels(int width, int height, int pixelSize, int seed = 0)
{
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < pixelSize; ++k) {
                int v = (x % 7 == 6) ? (x * 31 + y * 17 + k * 5 + seed) : ((x / 3) * 40 + y * 9 + k * 70 + seed);
                out.push_back(uint8_t(v));
            }
    return out;
}

// Swaps bytes 0 and 2 of every pixel: the file's b, g, r(, a) to r, g, b(, a).
inline Bytes swapRedBlue(Bytes pixels, int pixelSize)
{
    for (size_t i = 0; i + 2 < pixels.size(); i += pixelSize)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return;
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

inline Bytes readBytes(const std::string& path)
{
    Bytes out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return out;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(file);
    return out;
}
