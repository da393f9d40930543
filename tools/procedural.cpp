// Deterministic building blocks of the generated content.
#include "procedural.h"

#include <algorithm>
#include <cmath>

namespace {

// Unsigned arithmetic makes overflow wrap in a defined way, so equal inputs hash alike everywhere,
// negative coordinates included.
uint32_t hash2(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

float lattice(int x, int y, int period, uint32_t seed)
{
    // The remainder keeps the sign of x, so it is shifted and reduced again: with period 4, x = -1
    // gives 3. The period must not be zero.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    // 24 bits fit a float exactly, and dividing by 2^24 - 1 makes both 0 and 1 reachable.
    return float(hash2(x, y, seed) & 0xFFFFFF) / 16777215.0f;
}

float smooth(float t)
{
    // The slope is zero at 0 and 1, so neighbouring cells join without a visible crease.
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

float valueNoise(float x, float y, int period, uint32_t seed)
{
    // Floor, not a plain cast, keeps the fraction in 0..1 below zero: -0.25 falls in cell -1 at
    // 0.75.
    int xi = int(std::floor(x)), yi = int(std::floor(y));
    float fx = smooth(x - xi), fy = smooth(y - yi);
    float a = lattice(xi, yi, period, seed), b = lattice(xi + 1, yi, period, seed);
    float c = lattice(xi, yi + 1, period, seed), d = lattice(xi + 1, yi + 1, period, seed);
    return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

float fractalNoise(float x, float y, int period, int octaves, uint32_t seed)
{
    float sum = 0, amplitude = 0.5f, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += valueNoise(x, y, period, seed + o * 101) * amplitude;
        total += amplitude;
        x *= 2;
        y *= 2;
        // The period grows with the coordinates, so each octave still repeats over the same
        // original span.
        period *= 2;
        amplitude *= 0.5f;
    }
    // Dividing by the summed weights (0.9375 for four octaves) restores the full range; octaves
    // must be at least 1.
    return sum / total;
}

Rgb mixRgb(Rgb a, Rgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

static uint8_t toByte(float v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

void setPixel(Image& image, int x, int y, Rgb c, float alpha)
{
    if (x < 0 || y < 0 || x >= image.width || y >= image.height)
        return;
    uint8_t* p = pixelAt(image, x, y);
    p[0] = toByte(c.r);
    p[1] = toByte(c.g);
    p[2] = toByte(c.b);
    p[3] = toByte(alpha);
}

void fillRect(Image& image, int x0, int y0, int x1, int y1, Rgb c, float alpha)
{
    for (int y = std::max(y0, 0); y < std::min(y1, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width); ++x)
            setPixel(image, x, y, c, alpha);
}

float HeightField::at(int x, int y) const
{
    x = ((x % width) + width) % width;
    y = ((y % height) + height) % height;
    return values[size_t(y) * width + x];
}

void normalMapFromHeight(Image& out, const HeightField& h, float strength)
{
    initImage(out, h.width, h.height);
    for (int y = 0; y < h.height; ++y) {
        for (int x = 0; x < h.width; ++x) {
            float dx = (h.at(x + 1, y) - h.at(x - 1, y)) * strength;
            float dy = (h.at(x, y - 1) - h.at(x, y + 1)) * strength; // towards the top
            float l = std::sqrt(dx * dx + dy * dy + 1.0f);
            // Maps each component from -1..1 to 0..1; flat ground gives 0.5, 0.5, 1, stored as
            // bytes 128, 128, 255.
            setPixel(out, x, y, {(-dx / l) * 0.5f + 0.5f, (-dy / l) * 0.5f + 0.5f, (1.0f / l) * 0.5f + 0.5f});
        }
    }
}
