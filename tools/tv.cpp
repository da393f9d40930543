// The TV: a lacquered set on legs with rabbit-ear antennas, its screen running a rolling test card
// and its antennas swaying; sixteen frames, the screen's texture coordinates moving through
// sixteen pictures of the atlas. The screen glows (alpha). Each frame also carries the studio
// the sets spin in.
#include "content_parts.h"

#include <cmath>
#include <vector>

#include "content_files.h"
#include "mesh_builder.h"
#include "procedural.h"

namespace {

constexpr int FRAMES = 16;
constexpr float TV_SCALE = 1.6f;
constexpr int TEX_W = 512, TEX_H = 1024;
constexpr int SCREEN_W = 128, SCREEN_H = 96, SCREEN_TOP = 256; // 4 x 4 screen pictures

UvRect pixelRect(int x0, int y0, int x1, int y1)
{
    return UvRect{float(x0) / TEX_W, float(y0) / TEX_H, float(x1) / TEX_W, float(y1) / TEX_H};
}
const UvRect WOOD = pixelRect(4, 4, 252, 252);
const UvRect PLASTIC = pixelRect(260, 4, 380, 124);
const UvRect METAL = pixelRect(388, 4, 508, 124);
const UvRect GRILLE = pixelRect(260, 132, 508, 252);
UvRect screenRect(int frame)
{
    int x = (frame % 4) * SCREEN_W, y = SCREEN_TOP + (frame / 4) * SCREEN_H;
    return pixelRect(x + 2, y + 2, x + SCREEN_W - 2, y + SCREEN_H - 2);
}

void buildCabinet(MeshShape& tv, int frame);

// Antenna rod: a thin square tube from the top of the set.
void addRod(MeshShape& tv, V3 base, float angle, float lean, float length)
{
    V3 dir = normalized(v3(std::sin(angle), std::cos(angle), lean));
    addTube(tv, base, base + dir * length, v3(0, 0, 1), 1.2f, 0.7f, 1.0f, 4, 1, METAL, 1);
    addSphere(tv, base + dir * length, v3(1.8f, 1.8f, 1.8f), 6, 4, METAL, 0);
}

// The studio around the ring, a floor and a dome that the vertex stage holds fixed in the
// world whichever set it comes with; built at twice its size, as the engine halves the TV.
void addStudio(MeshShape& tv)
{
    const float reach = 1300.0f, tile = 260.0f;
    size_t floor = tv.points.size();
    for (float x0 = -reach; x0 < reach; x0 += tile) {
        for (float z0 = -reach; z0 < reach; z0 += tile) {
            float x1 = x0 + tile, z1 = z0 + tile;
            addQuad(tv, v3(x0, 0, z0), v3(x1, 0, z0), v3(x1, 0, z1), v3(x0, 0, z1), UvRect{});
        }
    }
    tagSurface(tv, floor, SURFACE_STUDIO_FLOOR);
    size_t dome = tv.points.size();
    addSphere(tv, v3(0, 0, 0), v3(1500, 900, 1500), 24, 10, UvRect{}, 1);
    tagSurface(tv, dome, SURFACE_STUDIO_BACKDROP);
}

MeshShape buildFrame(int frame)
{
    MeshShape tv;
    buildCabinet(tv, frame);
    // The sets are seen from far off across the ring: build them large.
    for (MeshPoint& p : tv.points)
        p.p = p.p * TV_SCALE;
    addStudio(tv);
    return tv;
}

void buildCabinet(MeshShape& tv, int frame)
{
    const float w = 45, h = 30, d = 25; // half sizes of the cabinet
    // Cabinet: wood around, plastic front.
    addQuad(tv, v3(w, -h, d), v3(-w, -h, d), v3(-w, h, d), v3(w, h, d), WOOD);        // back
    addQuad(tv, v3(-w, -h, d), v3(-w, -h, -d), v3(-w, h, -d), v3(-w, h, d), WOOD);    // left
    addQuad(tv, v3(w, -h, -d), v3(w, -h, d), v3(w, h, d), v3(w, h, -d), WOOD);        // right
    addQuad(tv, v3(-w, h, -d), v3(w, h, -d), v3(w, h, d), v3(-w, h, d), WOOD);        // top
    addQuad(tv, v3(-w, -h, d), v3(w, -h, d), v3(w, -h, -d), v3(-w, -h, -d), WOOD);    // bottom
    addQuad(tv, v3(-w, -h, -d), v3(w, -h, -d), v3(w, h, -d), v3(-w, h, -d), PLASTIC); // front
    // Screen, grille and knobs stand a little out of the front.
    addQuad(tv, v3(-40, -24, -d - 0.8f), v3(20, -24, -d - 0.8f), v3(20, 24, -d - 0.8f), v3(-40, 24, -d - 0.8f),
            screenRect(frame));
    addQuad(tv, v3(25, -24, -d - 0.4f), v3(40, -24, -d - 0.4f), v3(40, 4, -d - 0.4f), v3(25, 4, -d - 0.4f), GRILLE);
    for (int k = 0; k < 2; ++k) {
        float y = 12 + k * 9.0f;
        addTube(tv, v3(32.5f, y, -d), v3(32.5f, y, -d - 3.5f), v3(1, 0, 0), 3.2f, 2.8f, 1.0f, 10, 1, METAL, 1);
    }
    // Legs.
    for (int k = 0; k < 4; ++k) {
        float x = (k & 1) ? 36.0f : -36.0f, z = (k & 2) ? 16.0f : -16.0f;
        addTube(tv, v3(x, -h, z), v3(x * 1.1f, -h - 14, z * 1.15f), v3(1, 0, 0), 2.2f, 1.4f, 1.0f, 6, 1, METAL, 1);
    }
    // Rabbit ears, swaying against each other.
    const double pi = 3.14159265358979;
    float sway = float(std::sin(2 * pi * frame / FRAMES)) * 0.18f;
    addRod(tv, v3(0, h, 5), -0.55f + sway, 0.15f, 48);
    addRod(tv, v3(0, h, 5), 0.55f + sway * 0.7f, -0.1f, 48);
}

void drawScreen(Image& col, Image& gma, int frame)
{
    int x0 = (frame % 4) * SCREEN_W, y0 = SCREEN_TOP + (frame / 4) * SCREEN_H;
    const Rgb bars[7] = {{0.9f, 0.9f, 0.9f}, {0.9f, 0.9f, 0.1f}, {0.1f, 0.9f, 0.9f}, {0.1f, 0.9f, 0.1f},
                         {0.9f, 0.1f, 0.9f}, {0.9f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.9f}};
    Rng rng(500 + frame);
    int roll = frame * SCREEN_H / FRAMES; // the picture rolls down once per loop
    for (int y = 0; y < SCREEN_H; ++y) {
        int sy = (y + SCREEN_H - roll) % SCREEN_H;
        float line = 0.85f + 0.15f * float((y & 1) == 0);
        for (int x = 0; x < SCREEN_W; ++x) {
            Rgb c = bars[x * 7 / SCREEN_W];
            if (sy > SCREEN_H * 2 / 3)
                c = (x / 16) & 1 ? Rgb{0.1f, 0.1f, 0.15f} : Rgb{0.85f, 0.85f, 0.85f};
            if (sy < 6)
                c = Rgb{0.05f, 0.05f, 0.05f}; // the frame gap rolling through
            float noise = rng.uniform();
            c = mixRgb(c, Rgb{noise, noise, noise}, 0.3f);
            float dx = (x - SCREEN_W * 0.5f) / (SCREEN_W * 0.5f), dy = (y - SCREEN_H * 0.5f) / (SCREEN_H * 0.5f);
            float vignette = 1.0f - 0.35f * (dx * dx + dy * dy);
            c = Rgb{c.r * line * vignette, c.g * line * vignette, c.b * line * vignette};
            setPixel(col, x0 + x, y0 + y, c, 1.0f);
            setPixel(gma, x0 + x, y0 + y, Rgb{0.92f, 0.0f, 1.0f});
        }
    }
}

void drawTvMaps(Image& col, Image& gma)
{
    initImage(col, TEX_W, TEX_H, 0x404040FF);
    initImage(gma, TEX_W, TEX_H, 0x8000FFFF);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < TEX_W; ++x) {
            Rgb c, m;
            if (x < 256) { // lacquered wood: grain along u
                float grain = fractalNoise(x / 64.0f, y / 4.0f, 8, 4, 21);
                float rings = 0.5f + 0.5f * float(std::sin(grain * 30.0f));
                c = mixRgb(Rgb{0.95f, 0.50f, 0.18f}, Rgb{0.80f, 0.36f, 0.10f}, rings);
                m = Rgb{0.72f, 0.0f, 1.0f};
            } else if (y < 128 && x < 384) { // dark plastic
                c = Rgb{0.10f, 0.10f, 0.11f};
                m = Rgb{0.55f, 0.0f, 1.0f};
            } else if (y < 128) { // brushed metal
                float brush = fractalNoise(x / 2.0f, y / 32.0f, 64, 2, 31);
                c = mixRgb(Rgb{0.80f, 0.80f, 0.82f}, Rgb{0.65f, 0.65f, 0.68f}, brush);
                m = Rgb{0.78f, 1.0f, 1.0f};
            } else { // speaker grille: holes
                bool hole = ((x / 6) + (y / 6)) % 2 == 0 && (x % 6) > 1 && (y % 6) > 1;
                c = hole ? Rgb{0.03f, 0.03f, 0.03f} : Rgb{0.55f, 0.50f, 0.42f};
                m = Rgb{0.35f, hole ? 0.0f : 0.8f, hole ? 0.4f : 1.0f};
            }
            setPixel(col, x, y, c);
            setPixel(gma, x, y, m);
        }
    }
    for (int frame = 0; frame < FRAMES; ++frame)
        drawScreen(col, gma, frame);
}

} // namespace

int writeTv(const char* dataDir)
{
    std::vector<MeshShape> frames;
    for (int f = 0; f < FRAMES; ++f)
        frames.push_back(buildFrame(f));
    if (!writeBaf(joinPath(dataDir, "tv.baf"), frames))
        return 0;
    Image col, gma;
    drawTvMaps(col, gma);
    return writeTga(joinPath(dataDir, "tv_col.tga"), col, 1) && writeTga(joinPath(dataDir, "tv_gma.tga"), gma, 0);
}
