// Mesh building for the content generator: vertices with texture coordinates, triangles,
// primitive shapes, and the text mesh files (static BOF1, vertex-animated BAF1).
//
// Coordinates are those of the files: x right, y up, z forward; a triangle (a, b, c) faces the
// side from which (b - a) x (c - a) points (the engine's loader then sees it clockwise).
// Texture v counts from the top of the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct V3 {
    float x = 0, y = 0, z = 0;
};
inline V3 v3(float x, float y, float z)
{
    return V3{x, y, z};
}
inline V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalized(V3 a);

struct MeshPoint {
    V3 p;
    float u = 0, v = 0;
};

// One frame's vertices and the shared triangles.
struct MeshShape {
    std::vector<MeshPoint> points;
    std::vector<uint32_t> indices; // 3 per triangle
};

// Rectangle of the texture that a shape's (0..1, 0..1) coordinates are mapped into.
struct UvRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

uint32_t addPoint(MeshShape& shape, V3 p, float u, float v);
void addTriangle(MeshShape& shape, uint32_t a, uint32_t b, uint32_t c);
// Quad a-b-c-d: bottom-left, bottom-right, top-right, top-left as seen from the side it faces;
// the rectangle's left-bottom corner at a.
void addQuad(MeshShape& shape, V3 a, V3 b, V3 c, V3 d, UvRect uv);
// Box between two corners, each face mapped to the whole rectangle; facing outward.
void addBox(MeshShape& shape, V3 low, V3 high, UvRect uv);
// Sphere of latitude rings; u around, v from the top; inward != 0 faces the centre. Every
// vertex belongs to a triangle of non-zero area.
void addSphere(MeshShape& shape, V3 centre, V3 radii, int segments, int rings, UvRect uv, int inward);
// Tube between two points with elliptic rings (radius along side and along the other
// normal axis), closed by flat caps when caps != 0; u around, v along.
void addTube(MeshShape& shape, V3 from, V3 to, V3 side, float radiusFrom, float radiusTo, float depthScale,
             int segments, int rings, UvRect uv, int caps);
// What a surface is, for the production's shaders: an even number added to u, which they read
// back as twice the whole part of u / 2 (the textures repeat, so the picture is the same, and
// u = 1 stays within its kind).
enum SurfaceKind {
    SURFACE_PLAIN = 0,
    SURFACE_CITY = 8,             // lit as the city at night
    SURFACE_NIGHT_SKY = 10,       // the sky dome over the city, drawn by the shader
    SURFACE_FIGURE = 16,          // a dancer or the big man: rim light, contact shade
    SURFACE_STUDIO_BACKDROP = 26, // the TV scene's dome, fixed in the world
    SURFACE_STUDIO_FLOOR = 28,    // the TV scene's floor, fixed in the world
};
// Marks the points from firstPoint on as a surface kind.
void tagSurface(MeshShape& shape, size_t firstPoint, SurfaceKind kind);
// Appends another shape's points and triangles.
void appendShape(MeshShape& shape, const MeshShape& other);

// Mesh files: numbers in fixed notation, locale-independent. Frames all share the first
// frame's triangles; each must have the same vertex count. Returns 1 on success.
int writeBof(const std::string& path, const MeshShape& shape);
int writeBaf(const std::string& path, const std::vector<MeshShape>& frames);
