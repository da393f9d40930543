#include "assets/mesh_processing.h"

#include <GL/glew.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "assets/mesh.h"
#include "base/log.h" // Required for: logMessage

namespace {

std::size_t storedVertexCount(const Mesh* mesh)
{
    return mesh->vertices ? (std::size_t)mesh->frameCount * mesh->vertexCount : 0;
}

//----------------------------------------------------------------------------------
// Normal welding
//----------------------------------------------------------------------------------
// Cells are at least the weld distance wide, so every pair that can weld lies in the same or
// neighbouring cells. Cell coordinates stay within +-2^19 per axis (cells grow for meshes
// whose extent would need more), which packs them into one 63-bit sort key.
constexpr double MAX_CELL_COORDINATE = 524288.0; // 2^19
constexpr int CELL_BITS = 21;
constexpr int64_t CELL_OFFSET = (1 << 19) + 2;

struct CellEntry {
    uint64_t key;
    uint32_t vertex;
};

inline uint64_t cellKey(int64_t cx, int64_t cy, int64_t cz)
{
    return ((uint64_t)(cx + CELL_OFFSET) << (2 * CELL_BITS)) | ((uint64_t)(cy + CELL_OFFSET) << CELL_BITS) |
           (uint64_t)(cz + CELL_OFFSET);
}

inline bool isFinite(const Vec3& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// The hot loop keeps its arithmetic here, inlined, in the same order as lengthSquared and
// squareRoot of the math module.
inline float squaredDistance(const Vec3& a, const Vec3& b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return (dx * dx + dy * dy) + dz * dz;
}

// One pair of the weld: j takes k's normal, is renormalised, and k takes the result.
inline void weldPair(MeshVertex& j, MeshVertex& k)
{
    Vec3& n = j.normal;
    n.x += k.normal.x;
    n.y += k.normal.y;
    n.z += k.normal.z;
    float sq = (n.x * n.x + n.y * n.y) + n.z * n.z;
    if (sq != 0.0f) {
        float length = (float)std::sqrt((double)sq);
        n = {n.x / length, n.y / length, n.z / length};
    }
    k.normal = n;
}

void weldFramePairwise(MeshVertex* v, uint32_t n, float d2)
{
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t k = 0; k < n; ++k)
            if (k != j && squaredDistance(v[j].position, v[k].position) < d2)
                weldPair(v[j], v[k]);
}

// Work arrays of the grid weld, reused across frames.
struct WeldScratch {
    std::vector<CellEntry> cells;
    std::vector<int64_t> coords;
    std::vector<uint32_t> partnerStart; // per vertex: its run in partners
    std::vector<uint32_t> partnerCount;
    std::vector<uint32_t> partners;
};

// The pairs that weld are fixed by the positions alone, so finding them through the grid
// first and then visiting each j's partners in ascending k repeats the pairwise order exactly.
void weldFrameGrid(MeshVertex* v, uint32_t n, float distance, float d2, WeldScratch& w)
{
    double extent = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3& p = v[i].position;
        if (isFinite(p))
            extent = std::max({extent, std::fabs((double)p.x), std::fabs((double)p.y), std::fabs((double)p.z)});
    }
    // The margin covers the rounding of the float distance test.
    double cellSize = std::max(std::fabs((double)distance) * 1.01, extent / MAX_CELL_COORDINATE);

    w.cells.clear();
    w.coords.assign((std::size_t)n * 3, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const Vec3& p = v[i].position;
        // A non-finite position is never closer than a finite distance to anything.
        if (!isFinite(p))
            continue;
        int64_t* c = &w.coords[(std::size_t)i * 3];
        c[0] = (int64_t)std::floor((double)p.x / cellSize);
        c[1] = (int64_t)std::floor((double)p.y / cellSize);
        c[2] = (int64_t)std::floor((double)p.z / cellSize);
        w.cells.push_back({cellKey(c[0], c[1], c[2]), i});
    }
    std::sort(w.cells.begin(), w.cells.end(), [](const CellEntry& a, const CellEntry& b) {
        return a.key < b.key || (a.key == b.key && a.vertex < b.vertex);
    });

    // Partners of every vertex, gathered one occupied cell at a time.
    w.partnerStart.assign(n, 0);
    w.partnerCount.assign(n, 0);
    w.partners.clear();
    const CellEntry* begin = w.cells.data();
    const CellEntry* end = begin + w.cells.size();
    // Cells are visited in ascending key order, and adding one offset to every cell keeps that
    // order, so each of the nine neighbour columns is found by a cursor that only moves forward.
    const CellEntry* column[9];
    for (const CellEntry*& cursor : column)
        cursor = begin;
    for (const CellEntry* run = begin; run != end;) {
        const CellEntry* runEnd = run;
        while (runEnd != end && runEnd->key == run->key)
            ++runEnd;
        const int64_t* c = &w.coords[(std::size_t)run->vertex * 3];
        // The three cells along z are consecutive keys: one range per (x, y) column.
        const CellEntry* rangeFirst[9];
        const CellEntry* rangeLast[9];
        int ranges = 0;
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                uint64_t first = cellKey(c[0] + dx, c[1] + dy, c[2] - 1);
                uint64_t last = cellKey(c[0] + dx, c[1] + dy, c[2] + 1);
                const CellEntry*& it = column[(dx + 1) * 3 + (dy + 1)];
                while (it != end && it->key < first)
                    ++it;
                const CellEntry* stop = it;
                while (stop != end && stop->key <= last)
                    ++stop;
                if (it != stop) {
                    rangeFirst[ranges] = it;
                    rangeLast[ranges++] = stop;
                }
            }
        }
        for (const CellEntry* e = run; e != runEnd; ++e) {
            uint32_t j = e->vertex;
            w.partnerStart[j] = (uint32_t)w.partners.size();
            for (int r = 0; r < ranges; ++r) {
                for (const CellEntry* o = rangeFirst[r]; o != rangeLast[r]; ++o) {
                    uint32_t k = o->vertex;
                    if (k != j && squaredDistance(v[j].position, v[k].position) < d2)
                        w.partners.push_back(k);
                }
            }
            w.partnerCount[j] = (uint32_t)w.partners.size() - w.partnerStart[j];
        }
        run = runEnd;
    }

    for (uint32_t j = 0; j < n; ++j) {
        uint32_t* first = w.partners.data() + w.partnerStart[j];
        uint32_t* last = first + w.partnerCount[j];
        std::sort(first, last);
        for (uint32_t* k = first; k != last; ++k)
            weldPair(v[j], v[*k]);
    }
}

//----------------------------------------------------------------------------------
// Tangents
//----------------------------------------------------------------------------------
// Unit length unless zero, by division as the tangent rules ask for the edges.
inline void divideByLength(Vec3& v)
{
    if (lengthSquared(v) == 0.0f)
        return;
    float length = vectorLength(v);
    v = {v.x / length, v.y / length, v.z / length};
}

void frameTriangleTangent(const MeshVertex* p0, const MeshVertex* p1, const MeshVertex* p2, Vec3& t)
{
    Vec3 e1, e2, e3;
    subtractVectors(e1, p1->position, p0->position);
    subtractVectors(e2, p2->position, p0->position);
    subtractVectors(e3, p1->position, p2->position);
    divideByLength(e1);
    divideByLength(e2);
    divideByLength(e3);
    // Absolute cosines of the angles at P0, P1 and P2.
    float c0 = std::fabs(dotProduct(e1, e2));
    float c1 = std::fabs(dotProduct(e1, e3));
    float c2 = std::fabs(dotProduct(e2, e3));

    const MeshVertex *corner, *a, *b;
    if (c2 + c1 >= 2.0f * c0) {
        corner = p0;
        a = p1;
        b = p2;
    } else if (c2 + c0 >= 2.0f * c1) {
        corner = p1;
        a = p2;
        b = p0;
    } else {
        corner = p2;
        a = p0;
        b = p1;
    }
    Vec3 ea, eb;
    subtractVectors(ea, a->position, corner->position);
    subtractVectors(eb, b->position, corner->position);
    normalizeVector(ea);
    normalizeVector(eb);
    float flat = 1.0f - std::fabs(dotProduct(ea, eb));
    float weight = flat * flat;

    Vec3 lean, alongA, alongB;
    scaleVector(lean, corner->normal, 0.01f);
    scaleVector(alongA, ea, a->v - corner->v);
    scaleVector(alongB, eb, b->v - corner->v);
    addVectors(t, lean, alongA);
    addVectors(t, t, alongB);
    normalizeVector(t);
    scaleVector(t, t, weight);
}

}

//----------------------------------------------------------------------------------
// Operations
//----------------------------------------------------------------------------------
void scaleMeshVertices(Mesh* mesh, float factor)
{
    std::size_t n = storedVertexCount(mesh);
    for (std::size_t i = 0; i < n; ++i)
        scaleVector(mesh->vertices[i].position, mesh->vertices[i].position, factor);
}

void scaleMesh(Mesh* mesh, float factor)
{
    scaleMeshVertices(mesh, factor);
    uploadMeshFrame(mesh, 0, GL_STATIC_DRAW);
}

void weldMeshVertexNormals(Mesh* mesh, float distance)
{
    const float d2 = distance * distance;
    WeldScratch scratch;
    // d2 of zero (or NaN) welds nothing; an infinite one welds everything, left to the plain
    // pairwise walk.
    if (d2 > 0.0f && mesh->vertices) {
        for (uint32_t f = 0; f < mesh->frameCount; ++f) {
            MeshVertex* frame = mesh->vertices + (std::size_t)f * mesh->vertexCount;
            if (std::isinf(d2))
                weldFramePairwise(frame, mesh->vertexCount, d2);
            else
                weldFrameGrid(frame, mesh->vertexCount, distance, d2, scratch);
        }
    }
}

void weldMeshNormals(Mesh* mesh, float distance)
{
    weldMeshVertexNormals(mesh, distance);
    uploadMeshFrame(mesh, 0, GL_STATIC_DRAW);
}

int generateMeshVertexTangents(Mesh* mesh)
{
    std::size_t n = storedVertexCount(mesh);
    Vec3* sums = static_cast<Vec3*>(std::calloc(n ? n : 1, sizeof(Vec3)));
    if (!sums) {
        logMessage("Not enough memory for the tangents of a mesh of %zu vertices\n", n);
        return 0;
    }
    for (std::size_t i = 0; i < n; ++i)
        mesh->vertices[i].tangent = {0.0f, 0.0f, 0.0f};

    for (uint32_t f = 0; f < mesh->frameCount && n; ++f) {
        const std::size_t base = (std::size_t)f * mesh->vertexCount;
        const MeshVertex* frame = mesh->vertices + base;
        for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
            const uint16_t* tri = mesh->indices + 3 * t;
            Vec3 tangent;
            frameTriangleTangent(&frame[tri[0]], &frame[tri[1]], &frame[tri[2]], tangent);
            for (int k = 0; k < 3; ++k)
                addVectors(sums[base + tri[k]], sums[base + tri[k]], tangent);
        }
    }

    for (std::size_t i = 0; i < n; ++i) {
        Vec3& tangent = mesh->vertices[i].tangent;
        tangent = sums[i];
        normalizeVector(tangent);
        float length = vectorLength(tangent);
        if (std::fabs(1.0f - length) > 0.00001f) {
            // "%f" without the locale: six decimals, a point.
            char text[64];
            auto end = std::to_chars(text, text + sizeof text - 1, length, std::chars_format::fixed, 6).ptr;
            *end = '\0';
            logMessage("Wrong binormal! length of %s\n", text);
        }
    }
    std::free(sums);
    return 1;
}

void generateMeshTangents(Mesh* mesh)
{
    if (generateMeshVertexTangents(mesh))
        uploadMeshFrame(mesh, 0, GL_DYNAMIC_DRAW);
}

void setMeshColour(Mesh* mesh, float r, float g, float b, float a)
{
    uint32_t n = mesh->vertices ? mesh->vertexCount : 0;
    for (uint32_t i = 0; i < n; ++i) {
        float* c = mesh->vertices[i].colour;
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = a;
    }
    uploadMeshFrame(mesh, 0, GL_STATIC_DRAW);
}

void offsetMeshAlongNormals(Mesh* mesh, float distance)
{
    std::size_t n = storedVertexCount(mesh);
    for (std::size_t i = 0; i < n; ++i) {
        MeshVertex& v = mesh->vertices[i];
        Vec3 step;
        scaleVector(step, v.normal, distance);
        addVectors(v.position, v.position, step);
    }
    uploadMeshFrame(mesh, 0, GL_STATIC_DRAW);
}
