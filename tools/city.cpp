// The city: a grid of blocks with buildings of three facade styles around an open plaza at the
// origin, where the dancer stands, under a night-sky dome, and the facade atlas whose lit
// windows glow (alpha).
#include "content_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "content_files.h"
#include "mesh_builder.h"
#include "procedural.h"

namespace {

// Atlas: three facade columns of BAYS x FLOORS window cells, then a column holding the roof
// (top half) and the ground tile (bottom half).
constexpr int ATLAS = 1024;
constexpr int CELL = 32;   // pixels per window cell
constexpr int BAYS = 8;    // window bays per facade column
constexpr int FLOORS = 32; // floors per facade column
constexpr int STYLES = 3;
constexpr float BAY = 6.0f;    // world units per bay and per floor
constexpr float BLOCK = 60.0f; // grid cell: block and half a street on each side
constexpr float STREET = 8.0f; // street half width
constexpr int GRID = 12;       // cells from the centre to the edge
constexpr float PLAZA = 1.6f;  // cells kept free around the origin
constexpr float SKY_RADIUS = 2600.0f;

UvRect facadeRect(int style, int bay0, int bays, int floor0, int floors)
{
    float u0 = float(style * BAYS * CELL + bay0 * CELL) / ATLAS;
    float u1 = u0 + float(bays * CELL) / ATLAS;
    float v1 = 1.0f - float(floor0 * CELL) / ATLAS; // floors count up from the picture's bottom
    float v0 = v1 - float(floors * CELL) / ATLAS;
    return UvRect{u0, v0, u1, v1};
}

const UvRect ROOF_RECT{768.0f / ATLAS + 0.004f, 0.004f, 1.0f - 0.004f, 0.5f - 0.004f};
const UvRect GROUND_RECT{768.0f / ATLAS, 0.5f, 1.0f, 1.0f};

// One wall from a to b (seen from outside, left to right), split into pieces the atlas holds.
void addWall(MeshShape& city, V3 a, V3 b, int bays, int floors, int style, Rng& rng)
{
    int floor0 = rng.below(FLOORS - floors + 1);
    for (int start = 0; start < bays; start += BAYS) {
        int count = std::min(BAYS, bays - start);
        int bay0 = rng.below(BAYS - count + 1);
        V3 p0 = a + (b - a) * (float(start) / bays);
        V3 p1 = a + (b - a) * (float(start + count) / bays);
        float top = floors * BAY;
        addQuad(city, p0, p1, p1 + v3(0, top, 0), p0 + v3(0, top, 0), facadeRect(style, bay0, count, floor0, floors));
    }
}

void addBuilding(MeshShape& city, float x0, float z0, int baysX, int baysZ, int floors, Rng& rng)
{
    int style = rng.below(STYLES);
    float x1 = x0 + baysX * BAY, z1 = z0 + baysZ * BAY;
    // Walls seen from outside, left to right: -z side, +x side, +z side, -x side.
    addWall(city, v3(x0, 0, z0), v3(x1, 0, z0), baysX, floors, style, rng);
    addWall(city, v3(x1, 0, z0), v3(x1, 0, z1), baysZ, floors, style, rng);
    addWall(city, v3(x1, 0, z1), v3(x0, 0, z1), baysX, floors, style, rng);
    addWall(city, v3(x0, 0, z1), v3(x0, 0, z0), baysZ, floors, style, rng);
    float top = floors * BAY;
    addQuad(city, v3(x0, top, z0), v3(x1, top, z0), v3(x1, top, z1), v3(x0, top, z1), ROOF_RECT);
    // A stair tower or a plant room on most roofs breaks the skyline.
    if (rng.uniform() < 0.6f) {
        float w = BAY * rng.range(0.8f, 1.8f), d = BAY * rng.range(0.8f, 1.8f), h = rng.range(3.0f, 9.0f);
        float bx = rng.range(x0 + 1.0f, std::max(x0 + 1.0f, x1 - w - 1.0f));
        float bz = rng.range(z0 + 1.0f, std::max(z0 + 1.0f, z1 - d - 1.0f));
        addBox(city, v3(bx, top, bz), v3(bx + w, top + h, bz + d), ROOF_RECT);
    }
}

void buildCity(MeshShape& city)
{
    Rng rng(2024);
    for (int gz = -GRID; gz < GRID; ++gz) {
        for (int gx = -GRID; gx < GRID; ++gx) {
            float cx = (gx + 0.5f) * BLOCK, cz = (gz + 0.5f) * BLOCK;
            float x0 = gx * BLOCK, z0 = gz * BLOCK;
            // Ground tile of the cell: street at the edges, pavement inside.
            addQuad(city, v3(x0, 0, z0), v3(x0 + BLOCK, 0, z0), v3(x0 + BLOCK, 0, z0 + BLOCK), v3(x0, 0, z0 + BLOCK),
                    GROUND_RECT);
            float centre = std::sqrt(cx * cx + cz * cz) / BLOCK;
            if (centre < PLAZA)
                continue;
            // Taller towards the outside; lots of 2 x 2, 1 x 2 or one whole block.
            int maxFloors = std::min(FLOORS, 4 + int(centre * 2.6f));
            int split = rng.below(3);
            const int lotBays = int((BLOCK - 2 * STREET) / BAY); // 7 bays per block side
            float bx = x0 + STREET, bz = z0 + STREET;
            if (split == 0) {
                addBuilding(city, bx, bz, lotBays, lotBays, 2 + rng.below(maxFloors - 1), rng);
            } else {
                int half = lotBays / 2;
                int rest = lotBays - half;
                for (int lot = 0; lot < (split == 1 ? 2 : 4); ++lot) {
                    int lx = lot & 1, lz = lot >> 1;
                    int wx = lx ? rest : half;
                    int wz = split == 1 ? lotBays : (lz ? rest : half);
                    float ox = bx + (lx ? half * BAY : 0), oz = bz + (lz ? half * BAY : 0);
                    // Leave a gap between neighbours.
                    addBuilding(city, ox + 0.6f, oz + 0.6f, wx, wz, 2 + rng.below(maxFloors - 1), rng);
                }
            }
        }
    }
}

void drawFacadeStyle(Image& atlas, int style, Rng& rng)
{
    // Night facades: dark enough for the windows and the pictures added on top to stand out.
    const Rgb walls[STYLES] = {{0.40f, 0.39f, 0.37f}, {0.16f, 0.20f, 0.25f}, {0.42f, 0.23f, 0.17f}};
    for (int floor = 0; floor < FLOORS; ++floor) {
        for (int bay = 0; bay < BAYS; ++bay) {
            int x0 = style * BAYS * CELL + bay * CELL;
            int y0 = ATLAS - (floor + 1) * CELL;
            for (int y = 0; y < CELL; ++y) {
                for (int x = 0; x < CELL; ++x) {
                    float n = fractalNoise((x0 + x) / 16.0f, (y0 + y) / 16.0f, 64, 3, 11 + style);
                    setPixel(atlas, x0 + x, y0 + y, mixRgb(walls[style], Rgb{0, 0, 0}, n * 0.35f));
                }
            }
            if (style == 2 && (y0 / CELL) % 2) { // brick courses
                fillRect(atlas, x0, y0 + CELL - 2, x0 + CELL, y0 + CELL, Rgb{0.40f, 0.22f, 0.17f});
            }
            int wx0 = style == 1 ? 2 : 7, wx1 = style == 1 ? 30 : 25;
            int wy0 = style == 2 ? 4 : 8, wy1 = style == 1 ? 30 : 26;
            if (floor == 0) {
                wx0 = 3;
                wx1 = 29;
                wy0 = 6;
                wy1 = 32;
            } // shop fronts
            bool lit = rng.uniform() < (floor == 0 ? 0.85f : 0.45f);
            Rgb light = mixRgb(Rgb{1.0f, 0.78f, 0.45f}, Rgb{0.75f, 0.85f, 1.0f}, rng.uniform() < 0.25f ? 1.0f : 0.0f);
            float level = rng.range(0.55f, 1.0f);
            for (int y = wy0; y < wy1; ++y) {
                for (int x = wx0; x < wx1; ++x) {
                    float t = float(y - wy0) / (wy1 - wy0);
                    if (lit) {
                        Rgb c = mixRgb(light, Rgb{light.r * 0.6f, light.g * 0.5f, light.b * 0.4f}, t * 0.5f);
                        setPixel(atlas, x0 + x, y0 + y, Rgb{c.r * level, c.g * level, c.b * level}, 1.0f);
                    } else {
                        // Dark glass catching a little of the evening sky at the top.
                        setPixel(atlas, x0 + x, y0 + y, mixRgb(Rgb{0.25f, 0.30f, 0.40f}, Rgb{0.05f, 0.06f, 0.09f}, t));
                    }
                }
            }
        }
    }
}

void drawRoofAndGround(Image& atlas)
{
    for (int y = 0; y < ATLAS; ++y) {
        for (int x = 768; x < ATLAS; ++x) {
            float n = fractalNoise(x / 8.0f, y / 8.0f, 128, 4, 3);
            if (y < ATLAS / 2) {
                setPixel(atlas, x, y, mixRgb(Rgb{0.35f, 0.34f, 0.33f}, Rgb{0.18f, 0.18f, 0.18f}, n));
                continue;
            }
            // Ground tile: 256 x 512 pixels for one 60 x 60 cell.
            float gx = (x - 768) / 256.0f * BLOCK, gz = (y - 512) / 512.0f * BLOCK;
            float edge = std::min(std::min(gx, BLOCK - gx), std::min(gz, BLOCK - gz));
            Rgb asphalt = mixRgb(Rgb{0.16f, 0.16f, 0.17f}, Rgb{0.09f, 0.09f, 0.10f}, n);
            Rgb pavement = mixRgb(Rgb{0.32f, 0.31f, 0.30f}, Rgb{0.24f, 0.235f, 0.23f}, n);
            Rgb c = edge < STREET - 2.0f ? asphalt : pavement;
            if (edge < 0.35f)
                c = Rgb{0.80f, 0.75f, 0.45f}; // centre line of the street
            setPixel(atlas, x, y, c);
        }
    }
}

} // namespace

int writeCity(const char* dataDir)
{
    MeshShape city;
    buildCity(city);
    tagSurface(city, 0, SURFACE_CITY);
    // The night sky: a dome well inside the far plane, drawn by the shaders.
    size_t sky = city.points.size();
    addSphere(city, v3(0, 0, 0), v3(SKY_RADIUS, SKY_RADIUS * 0.6f, SKY_RADIUS), 32, 12, UvRect{}, 1);
    tagSurface(city, sky, SURFACE_NIGHT_SKY);
    if (!writeBof(joinPath(dataDir, "thecity.bof"), city))
        return 0;
    Image atlas;
    initImage(atlas, ATLAS, ATLAS);
    Rng rng(99);
    for (int style = 0; style < STYLES; ++style)
        drawFacadeStyle(atlas, style, rng);
    drawRoofAndGround(atlas);
    return writeTga(joinPath(dataDir, "thecity_col.tga"), atlas, 1);
}
