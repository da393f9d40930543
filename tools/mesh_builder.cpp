// Mesh building for the content generator.
#include "mesh_builder.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "content_files.h"

// A zero vector comes back unchanged instead of dividing by zero, so callers can't count on unit
// length for degenerate input.
V3 normalized(V3 a)
{
    float l = std::sqrt(dot(a, a));
    return l > 0 ? a * (1.0f / l) : a;
}

// Returns the index of the new point, which the callers use to wire up triangles.
uint32_t addPoint(MeshShape& shape, V3 p, float u, float v)
{
    shape.points.push_back({p, u, v});
    return uint32_t(shape.points.size() - 1);
}

void addTriangle(MeshShape& shape, uint32_t a, uint32_t b, uint32_t c)
{
    shape.indices.insert(shape.indices.end(), {a, b, c});
}

// Splits the quad along the diagonal a-c. The triangle order a, c, b makes the cross product point
// at the viewer: for the -z face of a box it gives a normal along -z.
void addQuad(MeshShape& shape, V3 a, V3 b, V3 c, V3 d, UvRect uv)
{
    // The bottom corners take v1 because v counts from the top of the picture.
    uint32_t i0 = addPoint(shape, a, uv.u0, uv.v1);
    uint32_t i1 = addPoint(shape, b, uv.u1, uv.v1);
    uint32_t i2 = addPoint(shape, c, uv.u1, uv.v0);
    uint32_t i3 = addPoint(shape, d, uv.u0, uv.v0);
    addTriangle(shape, i0, i2, i1);
    addTriangle(shape, i0, i3, i2);
}

// Each face gets four points of its own, 24 in all with 36 indices, because a corner needs
// different texture coordinates per face. Every component of l must be below that of h; swapping
// the two along one axis turns the box inside out.
void addBox(MeshShape& shape, V3 l, V3 h, UvRect uv)
{
    // Each face listed bottom-left, bottom-right, top-right, top-left as seen from outside.
    addQuad(shape, v3(l.x, l.y, l.z), v3(h.x, l.y, l.z), v3(h.x, h.y, l.z), v3(l.x, h.y, l.z), uv); // -z
    addQuad(shape, v3(h.x, l.y, h.z), v3(l.x, l.y, h.z), v3(l.x, h.y, h.z), v3(h.x, h.y, h.z), uv); // +z
    addQuad(shape, v3(l.x, l.y, h.z), v3(l.x, l.y, l.z), v3(l.x, h.y, l.z), v3(l.x, h.y, h.z), uv); // -x
    addQuad(shape, v3(h.x, l.y, l.z), v3(h.x, l.y, h.z), v3(h.x, h.y, h.z), v3(h.x, h.y, l.z), uv); // +x
    addQuad(shape, v3(l.x, h.y, l.z), v3(h.x, h.y, l.z), v3(h.x, h.y, h.z), v3(l.x, h.y, h.z), uv); // +y
    addQuad(shape, v3(l.x, l.y, h.z), v3(h.x, l.y, h.z), v3(h.x, l.y, l.z), v3(l.x, l.y, l.z), uv); // -y
}

// Needs rings of at least 2, which gives one row of points between the poles. The point count is 2
// * segments + (rings - 1) * (segments + 1): 8 segments and 4 rings make 16 + 27 = 43 points and
// 48 triangles.
void addSphere(MeshShape& shape, V3 c, V3 r, int segments, int rings, UvRect uv, int inward)
{
    const double pi = 3.14159265358979;
    // Latitude runs from 0 at the top to pi at the bottom; the unit direction is then stretched by
    // the radius of each axis, so unequal radii give an ellipsoid.
    auto at = [&](double lat, double lon, float u, float v) {
        V3 d = v3(float(std::sin(lat) * std::cos(lon)), float(std::cos(lat)), float(std::sin(lat) * std::sin(lon)));
        return addPoint(shape, v3(c.x + d.x * r.x, c.y + d.y * r.y, c.z + d.z * r.z), uv.u0 + (uv.u1 - uv.u0) * u,
                        uv.v0 + (uv.v1 - uv.v0) * v);
    };
    // One pole vertex per segment (at its middle longitude), so every vertex has a triangle
    // with a proper texture direction.
    uint32_t top = uint32_t(shape.points.size());
    for (int i = 0; i < segments; ++i)
        at(0, 2 * pi * (i + 0.5) / segments, (i + 0.5f) / segments, 0);
    uint32_t rows = uint32_t(shape.points.size());
    // Each row has segments + 1 points. The last lies on the first but carries u = 1, otherwise
    // the closing segment would run the whole picture backwards.
    for (int j = 1; j < rings; ++j)
        for (int i = 0; i <= segments; ++i)
            at(pi * j / rings, 2 * pi * i / segments, float(i) / segments, float(j) / rings);
    uint32_t bottom = uint32_t(shape.points.size());
    for (int i = 0; i < segments; ++i)
        at(pi, 2 * pi * (i + 0.5) / segments, (i + 0.5f) / segments, 1);
    // Swapping the last two corners turns the triangle over, so the loops below only deal with the
    // outward case.
    auto face = [&](uint32_t a, uint32_t b, uint32_t e) {
        inward ? addTriangle(shape, a, e, b) : addTriangle(shape, a, b, e);
    };
    // a top-left, b top-right, d bottom-left, e bottom-right: (a, b, e) and (a, e, d) face out.
    const uint32_t row = segments + 1;
    for (int i = 0; i < segments; ++i) {
        face(top + i, rows + i + 1, rows + i);
        // Start of the last row before the bottom pole. With 2 rings it is the same row the top
        // triangles use.
        uint32_t last = rows + (rings - 2) * row + i;
        face(last, last + 1, bottom + i);
    }
    // There are rings - 1 rows and so rings - 2 bands between them; with 2 rings the loop does
    // nothing.
    for (int j = 0; j + 2 < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            uint32_t a = rows + j * row + i, b = a + 1, d = a + row, e = d + 1;
            face(a, b, e);
            face(a, e, d);
        }
    }
}

// from and to must differ and side must not be parallel to the line between them, or normalized
// returns a zero vector and the rings collapse.
void addTube(MeshShape& shape, V3 from, V3 to, V3 side, float radiusFrom, float radiusTo, float depthScale,
             int segments, int rings, UvRect uv, int caps)
{
    const double pi = 3.14159265358979;
    V3 axis = normalized(to - from);
    // Removes the part of side that runs along the axis, so side need only be roughly across the
    // tube and the rings still stand square to it.
    V3 s = normalized(side - axis * dot(side, axis));
    V3 t = cross(s, axis); // u grows to the right as seen from outside
    uint32_t base = uint32_t(shape.points.size());
    // One row more than rings, as f must reach both ends. A radius from 2 to 1 over 4 rings is
    // 1.75 on row 1.
    for (int j = 0; j <= rings; ++j) {
        float f = float(j) / rings;
        V3 centre = from + (to - from) * f;
        float radius = radiusFrom + (radiusTo - radiusFrom) * f;
        for (int i = 0; i <= segments; ++i) {
            double a = 2 * pi * i / segments;
            V3 p = centre + s * float(std::cos(a) * radius) + t * float(std::sin(a) * radius * depthScale);
            addPoint(shape, p, uv.u0 + (uv.u1 - uv.u0) * float(i) / segments, uv.v0 + (uv.v1 - uv.v0) * f);
        }
    }
    const int row = segments + 1;
    for (int j = 0; j < rings; ++j) {
        for (int i = 0; i < segments; ++i) {
            uint32_t a = base + j * row + i, b = a + 1, d = a + row, e = d + 1;
            // The angle runs the other way round than the sphere's longitude, so the corners are
            // listed in the opposite order to face outward.
            addTriangle(shape, a, e, b);
            addTriangle(shape, a, d, e);
        }
    }
    if (!caps)
        return;
    // The caps have points of their own, since they need other texture coordinates than the wall
    // at the same positions.
    for (int end = 0; end < 2; ++end) {
        V3 centre = end ? to : from;
        float radius = end ? radiusTo : radiusFrom;
        uint32_t middle = addPoint(shape, centre, (uv.u0 + uv.u1) * 0.5f, end ? uv.v1 : uv.v0);
        uint32_t first = uint32_t(shape.points.size());
        for (int i = 0; i < segments; ++i) {
            double a = 2 * pi * i / segments;
            V3 p = centre + s * float(std::cos(a) * radius) + t * float(std::sin(a) * radius * depthScale);
            // Covers 0.1 to 0.9 of the rectangle's width, so the cap's picture stays clear of its
            // left and right edges.
            float u = uv.u0 + (uv.u1 - uv.u0) * float(0.5 + 0.4 * std::cos(a));
            // A small ellipse of the rectangle next to the ring's own end, inside the rectangle.
            float inset = (uv.v1 - uv.v0) * float(0.04 * (1.0 + std::sin(a)));
            float v = end ? uv.v1 - inset : uv.v0 + inset;
            addPoint(shape, p, u, v);
        }
        for (int i = 0; i < segments; ++i) {
            // This ring has no doubled seam point, so the modulo closes the fan at the first one.
            // The two ends face opposite ways and need opposite corner orders.
            uint32_t a = first + i, b = first + (i + 1) % segments;
            end ? addTriangle(shape, middle, b, a) : addTriangle(shape, middle, a, b);
        }
    }
}

void appendShape(MeshShape& shape, const MeshShape& other)
{
    // Taken before the points are inserted, as it is the shift for the other shape's indices: with
    // 24 points present, its index 3 becomes 27.
    uint32_t base = uint32_t(shape.points.size());
    shape.points.insert(shape.points.end(), other.points.begin(), other.points.end());
    for (uint32_t i : other.indices)
        shape.indices.push_back(base + i);
}

// Tag a range once only, because kinds add up. For kind 16, u = 0.25 becomes 16.25 and reads back
// as 2 * floor(8.125) = 16; u = 1 becomes 17 and still gives 16.
void tagSurface(MeshShape& shape, size_t firstPoint, SurfaceKind kind)
{
    for (size_t i = firstPoint; i < shape.points.size(); ++i)
        shape.points[i].u += float(kind);
}

namespace {

void appendNumber(std::string& out, float value)
{
    char buffer[32];
    // Anything smaller would round to zero at four decimals, and a negative one would keep its
    // sign.
    if (std::fabs(value) < 0.00005f)
        value = 0.0f; // no "-0"
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    char* end = result.ptr;
    // The four decimals guarantee a point that stops this loop, so 100.0000 loses its decimals but
    // not the zeros of the whole part. 1.5000 ends as 1.5 and 2.0000 as 2.
    while (end > buffer && end[-1] == '0')
        --end;
    if (end > buffer && end[-1] == '.')
        --end;
    out.append(buffer, end);
}

void appendInt(std::string& out, long long value)
{
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The limit keeps every index within 16 bits. Only the first frame is checked here; writeMeshFile
// requires the same point count of the others, so the result holds for them too.
int checkShape(const std::string& path, const MeshShape& shape)
{
    if (shape.points.size() > 65536) {
        std::fprintf(stderr, "content: <%s> has %zu vertices per frame\n", path.c_str(), shape.points.size());
        return 0;
    }
    for (uint32_t i : shape.indices) {
        if (i >= shape.points.size()) {
            std::fprintf(stderr, "content: <%s> has an index out of range\n", path.c_str());
            return 0;
        }
    }
    return 1;
}

// frames must not be empty. The text is a header, the vertices of each frame in turn and the
// triangles once, all built in memory, so a frame that fails its check leaves no file written.
int writeMeshFile(const std::string& path, int animated, const std::vector<const MeshShape*>& frames)
{
    const MeshShape& first = *frames[0];
    if (!checkShape(path, first))
        return 0;
    std::string out = animated ? "BAF1\n" : "BOF1\n";
    appendInt(out, (long long)first.points.size());
    out += ' ';
    appendInt(out, (long long)first.indices.size() / 3);
    if (animated) {
        out += ' ';
        appendInt(out, (long long)frames.size());
    }
    out += "\n0 0 0\n";
    for (const MeshShape* frame : frames) {
        if (frame->points.size() != first.points.size()) {
            std::fprintf(stderr, "content: <%s> frames differ in vertex count\n", path.c_str());
            return 0;
        }
        for (size_t i = 0; i < frame->points.size(); ++i) {
            const MeshPoint& p = frame->points[i];
            // Vertex numbers start again at 0 in each frame.
            appendInt(out, (long long)i);
            for (float f : {p.p.x, p.p.y, p.p.z, p.u, p.v}) {
                out += ' ';
                appendNumber(out, f);
            }
            out += '\n';
        }
    }
    for (size_t t = 0; t < first.indices.size(); t += 3) {
        appendInt(out, (long long)t / 3);
        for (int k = 0; k < 3; ++k) {
            out += ' ';
            appendInt(out, first.indices[t + k]);
        }
        out += '\n';
    }
    return writeTextFile(path, out);
}

} // namespace

int writeBof(const std::string& path, const MeshShape& shape)
{
    return writeMeshFile(path, 0, {&shape});
}

int writeBaf(const std::string& path, const std::vector<MeshShape>& frames)
{
    std::vector<const MeshShape*> list;
    for (const MeshShape& f : frames)
        list.push_back(&f);
    // writeMeshFile reads frames[0], so an empty list has to stop here.
    if (list.empty())
        return 0;
    return writeMeshFile(path, 1, list);
}
