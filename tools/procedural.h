// Deterministic building blocks of the generated content: a seeded random generator, value
// noise, colour mixing and normal maps from height fields.
#pragma once

#include <cstdint>
#include <vector>

#include "content_files.h"

// Small PCG-style generator; the same seed gives the same sequence on every machine.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t seed) : state(seed * 6364136223846793005ull + 1442695040888963407ull) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        uint32_t x = uint32_t(((state >> 18) ^ state) >> 27);
        uint32_t rot = uint32_t(state >> 59);
        return (x >> rot) | (x << ((32 - rot) & 31));
    }
    float uniform() { return float(next() >> 8) * (1.0f / 16777216.0f); } // [0, 1)
    float range(float a, float b) { return a + (b - a) * uniform(); }
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Value noise in [0, 1], tiling with the given period (in lattice cells).
float valueNoise(float x, float y, int period, uint32_t seed);
// Sum of octaves, each twice the frequency and half the amplitude; result in [0, 1].
float fractalNoise(float x, float y, int period, int octaves, uint32_t seed);

struct Rgb {
    float r, g, b; // 0..1, sRGB-encoded as stored in the pictures
};
Rgb mixRgb(Rgb a, Rgb b, float t);
void setPixel(Image& image, int x, int y, Rgb c, float alpha = 0.0f);
void fillRect(Image& image, int x0, int y0, int x1, int y1, Rgb c, float alpha = 0.0f);

// Grey height field of width * height values in [0, 1] (row 0 at the top).
struct HeightField {
    int width = 0, height = 0;
    std::vector<float> values;
    float at(int x, int y) const; // wraps around
};
// Tangent-space normal map: red along +u, green towards the top of the picture.
void normalMapFromHeight(Image& out, const HeightField& h, float strength);
