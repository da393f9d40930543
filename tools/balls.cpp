// The balls: sixteen spheres spiralling around the big man, each showing one cell of a material
// test card (colour across, gloss rising to the right, metal in the lower half).
#include "content_parts.h"

#include <cmath>

#include "content_files.h"
#include "mesh_builder.h"
#include "procedural.h"

namespace {

constexpr int CELLS = 4; // test card cells per side
constexpr int CELL_PIXELS = 64;

const Rgb BALL_COLOURS[CELLS * CELLS] = {
    {0.90f, 0.20f, 0.15f}, {0.95f, 0.55f, 0.10f}, {0.95f, 0.85f, 0.20f}, {0.45f, 0.80f, 0.25f},
    {0.15f, 0.70f, 0.55f}, {0.15f, 0.55f, 0.90f}, {0.35f, 0.30f, 0.85f}, {0.75f, 0.30f, 0.80f},
    {0.95f, 0.80f, 0.55f}, {0.90f, 0.90f, 0.92f}, {0.95f, 0.65f, 0.45f}, {0.75f, 0.75f, 0.80f},
    {0.85f, 0.60f, 0.25f}, {0.60f, 0.85f, 0.95f}, {0.95f, 0.50f, 0.60f}, {0.55f, 0.55f, 0.55f},
};

UvRect cellRect(int cell)
{
    const float size = 1.0f / CELLS, margin = 4.0f / (CELLS * CELL_PIXELS);
    float u0 = (cell % CELLS) * size, v0 = (cell / CELLS) * size;
    return UvRect{u0 + margin, v0 + margin, u0 + size - margin, v0 + size - margin};
}

} // namespace

int writeBalls(const char* dataDir)
{
    MeshShape balls;
    const double pi = 3.14159265358979;
    for (int i = 0; i < CELLS * CELLS; ++i) {
        double angle = i * 2 * pi * 5 / 16.0 + 0.3;
        float radius = 11.0f + 4.0f * float(std::sin(i * 1.7));
        float distance = 52.0f + 14.0f * float(std::sin(i * 0.9));
        V3 centre = v3(float(std::cos(angle)) * distance, 12.0f + i * 4.5f, float(std::sin(angle)) * distance);
        addSphere(balls, centre, v3(radius, radius, radius), 32, 16, cellRect(i), 0);
    }
    if (!writeBof(joinPath(dataDir, "balls.bof"), balls))
        return 0;

    Image colour, gma;
    initImage(colour, CELLS * CELL_PIXELS, CELLS * CELL_PIXELS);
    initImage(gma, CELLS * CELL_PIXELS, CELLS * CELL_PIXELS);
    for (int y = 0; y < colour.height; ++y) {
        for (int x = 0; x < colour.width; ++x) {
            int cell = (y / CELL_PIXELS) * CELLS + x / CELL_PIXELS;
            int cx = cell % CELLS, cy = cell / CELLS;
            // A checker inside each cell shows the balls turning.
            int check = ((x / 8) + (y / 8)) & 1;
            Rgb c = BALL_COLOURS[cell];
            setPixel(colour, x, y, check ? c : mixRgb(c, Rgb{1, 1, 1}, 0.25f));
            float gloss = 0.15f + 0.27f * cx;
            float metal = cy >= 2 ? 1.0f : 0.0f;
            setPixel(gma, x, y, Rgb{gloss, metal, 1.0f});
        }
    }
    return writeTga(joinPath(dataDir, "test_col.tga"), colour, 0) &&
           writeTga(joinPath(dataDir, "test_gma.tga"), gma, 0);
}

int writeCommonMaps(const char* dataDir)
{
    Image flat, matte;
    initImage(flat, 64, 64, 0x8080FFFF);  // straight up in tangent space
    initImage(matte, 64, 64, 0x0000FFFF); // no gloss, no metal, no occlusion
    return writeJpeg(joinPath(dataDir, "no_nrm.jpg"), flat, 95) &&
           writeJpeg(joinPath(dataDir, "pure_matte.jpg"), matte, 95);
}
