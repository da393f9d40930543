/*
 * Turns BOF1 and BAF1 text into vertex and index arrays, uploads them to GL buffers and plays back
 * the stored frames. loadMesh takes a prefetched parse or reads the file itself, fills the record,
 * computes bounds and normals and then uploads frame 0. Parsing makes no GL calls, so it can run
 * on the prefetch worker, while the functions that load, release or show a frame need a current GL
 * context. The vertex array holds the frames one after another plus a spare slot, where
 * animateMesh blends two of them. The vertex buffer holds one slot at a time, so the same indices
 * serve every frame.
 */
#include "assets/mesh.h"

#include <GL/glew.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "assets/asset_prefetch.h"
#include "base/file.h" // Required for: FileRead, readWholeFile, FILE_NO_MEMORY, FILE_READ_OK
#include "base/log.h"  // Required for: logMessage, checkGlError

namespace {

// The type token is read into a buffer of this size in the file format's original reader; a
// longer token is invalid and logged cut to what that buffer holds.
constexpr int TYPE_TOKEN_SIZE = 12;

// Fewest bytes a record can take (single-digit tokens, one separator between them): bounds
// what a file of a given size can hold before anything is allocated for its counts.
constexpr uint64_t MIN_VERTEX_RECORD_BYTES = 11;
// Four digits and three separators, as in "0 0 1 2"; a vertex record has six tokens and five
// separators, hence 11.
constexpr uint64_t MIN_TRIANGLE_RECORD_BYTES = 7;

//----------------------------------------------------------------------------------
// Text reading: whitespace-separated tokens, numbers through std::from_chars (no locale)
//----------------------------------------------------------------------------------
struct TextReader {
    // The text between p and end need not end in a zero byte, so each read checks end first. start
    // is kept for counting lines.
    const char* p;
    const char* end;
    const char* start;
    const char* path;
};

inline bool isSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

inline void skipSpace(TextReader& r)
{
    while (r.p < r.end && isSpace(*r.p))
        ++r.p;
}

// Counts from the start of the text each time, which is affordable because it runs when a parse
// has already failed.
int lineOf(const TextReader& r, const char* at)
{
    int line = 1;
    for (const char* c = r.start; c < at; ++c)
        line += *c == '\n';
    return line;
}

// Logs why reading stopped at the current token: the end of the text or a token that is not
// the number asked for.
void logBadToken(const TextReader& r)
{
    if (r.p >= r.end) {
        logMessage("EEEEEK!!    file <%s> is cut short", r.path);
        return;
    }
    // At most 32 characters of the token are shown, so a file without spaces cannot flood the log.
    const char* e = r.p;
    while (e < r.end && !isSpace(*e) && e - r.p < 32)
        ++e;
    logMessage("EEEEEK!!    file <%s> has a bad number <%.*s> on line %d", r.path, (int)(e - r.p), r.p, lineOf(r, r.p));
}

// A number must fill its token; a leading '+' is allowed as in the usual text notation.
template <typename T>
inline bool readNumber(TextReader& r, T& value)
{
    skipSpace(r);
    // r.p stays on the token until the number is accepted, so after a failure logBadToken still
    // finds the token that caused it.
    const char* s = r.p;
    // std::from_chars takes no leading '+', so it is stepped over here. In "+-5" it is left in
    // place, and the token is refused.
    if (s < r.end && *s == '+' && s + 1 < r.end && s[1] != '-' && s[1] != '+')
        ++s;
    auto [next, ec] = std::from_chars(s, r.end, value);
    if constexpr (std::is_same_v<T, float>) {
        // Beyond float range the usual text readers give 0 or infinity; so do we.
        if (ec == std::errc::result_out_of_range) {
            double wide;
            // 1e-50 fails as a float but reads as a double and becomes 0 in the cast. 1e400 is
            // beyond double as well, so ec stays set and the token is refused.
            auto [wideNext, wideEc] = std::from_chars(s, r.end, wide);
            next = wideNext;
            ec = wideEc;
            value = (float)wide;
        }
    }
    // Refuses a number with something stuck to it: "12x" stops at the x, which is neither space
    // nor the end.
    if (ec != std::errc() || (next < r.end && !isSpace(*next)))
        return false;
    r.p = next;
    return true;
}

void fillVertex(MeshVertex& v, float x, float y, float z, float u, float tv)
{
    // The file's z axis is mirrored here, which also reverses the winding of every triangle;
    // computeMeshNormals allows for that.
    v.position = {x, y, -z};
    v.u = u;
    v.v = 1.0f - tv;
    v.normal = {0.0f, 0.0f, 0.0f};
    v.tangent = {0.0f, 0.0f, 0.0f};
    v.colour[0] = v.colour[1] = v.colour[2] = v.colour[3] = 1.0f;
}

// Indices count within one frame, so the frame's offset is added to the base and not to each
// index.
void gatherPositions(const Mesh* mesh, uint32_t frame, const uint16_t* tri, Vec3* p)
{
    const MeshVertex* base = mesh->vertices + (std::size_t)frame * mesh->vertexCount;
    for (int i = 0; i < 3; ++i)
        p[i] = base[tri[i]].position;
}

}

//----------------------------------------------------------------------------------
// Loading
//----------------------------------------------------------------------------------
int parseMeshText(MeshData* out, const char* text, std::size_t size, const char* path)
{
    TextReader r = {text, text + size, text, path};

    skipSpace(r);
    const char* token = r.p;
    while (r.p < r.end && !isSpace(*r.p))
        ++r.p;
    int tokenLength = (int)(r.p - token);
    // The length is tested first, so memcmp does not read past a shorter token at the end of the
    // text.
    bool animated = tokenLength == 4 && std::memcmp(token, "BAF1", 4) == 0;
    if (!animated && !(tokenLength == 4 && std::memcmp(token, "BOF1", 4) == 0)) {
        int shown = tokenLength < TYPE_TOKEN_SIZE - 1 ? tokenLength : TYPE_TOKEN_SIZE - 1;
        logMessage("EEEEEK!!    file <%s> is of invalid TYPE %.*s", path, shown, token);
        return 0;
    }

    uint32_t vertexCount = 0, triangleCount = 0, frameCount = 1;
    float ignored;
    // The frame count is present in BAF1 alone; BOF1 keeps the 1 set above. The chain stops at the
    // first failure with the reader still on that token.
    if (!readNumber(r, vertexCount) || !readNumber(r, triangleCount) || (animated && !readNumber(r, frameCount))) {
        logBadToken(r);
        return 0;
    }
    if (vertexCount > MESH_MAX_VERTICES) {
        logMessage("EEEEEK!!    file <%s> has %u vertices per frame, more than %u", path, vertexCount,
                   MESH_MAX_VERTICES);
        return 0;
    }
    if (frameCount == 0) {
        logMessage("EEEEEK!!    file <%s> has no frames", path);
        return 0;
    }
    // Three floats follow the counts. They must be numbers, but their values are dropped.
    for (int i = 0; i < 3; ++i) {
        if (!readNumber(r, ignored)) {
            logBadToken(r);
            return 0;
        }
    }
    // Widened before multiplying: frames times vertices can pass 32 bits, while the byte estimate
    // built from it still fits in 64.
    uint64_t storedVertices = (uint64_t)frameCount * vertexCount;
    uint64_t leastBytes =
        storedVertices * MIN_VERTEX_RECORD_BYTES + (uint64_t)triangleCount * MIN_TRIANGLE_RECORD_BYTES;
    // Counts are checked against the text left before memory is requested. One frame of 4 vertices
    // and 2 triangles needs at least 4 * 11 + 2 * 7 = 58 bytes.
    if (leastBytes > (uint64_t)(r.end - r.p)) {
        logMessage("EEEEEK!!    file <%s> cannot hold %u frames of %u vertices and %u triangles", path, frameCount,
                   vertexCount, triangleCount);
        return 0;
    }

    // One frame more than the file stores: the spare slot that animateMesh writes.
    std::size_t vertexSlots = (std::size_t)(storedVertices + vertexCount);
    // Never asks for zero bytes, for which malloc may return null, so null here means that memory
    // ran out.
    MeshVertex* vertices = static_cast<MeshVertex*>(std::malloc((vertexSlots ? vertexSlots : 1) * sizeof(MeshVertex)));
    uint16_t* indices = static_cast<uint16_t*>(std::malloc(((std::size_t)triangleCount * 3 + 1) * sizeof(uint16_t)));
    if (!vertices || !indices) {
        logMessage("EEEEEEEEEEEK!!!     not nuff mem for <%s>!!", path);
        std::free(vertices);
        std::free(indices);
        return 0;
    }

    for (std::size_t i = 0; i < storedVertices; ++i) {
        // Each record starts with its own number, which must parse but is not used: order in the
        // file decides the index.
        int64_t number;
        float f[5];
        if (!readNumber(r, number) || !readNumber(r, f[0]) || !readNumber(r, f[1]) || !readNumber(r, f[2]) ||
            !readNumber(r, f[3]) || !readNumber(r, f[4])) {
            logBadToken(r);
            std::free(vertices);
            std::free(indices);
            return 0;
        }
        fillVertex(vertices[i], f[0], f[1], f[2], f[3], f[4]);
    }
    // The spare slot gets a defined content; animation writes all but its colour.
    for (std::size_t i = storedVertices; i < vertexSlots; ++i)
        fillVertex(vertices[i], 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);

    for (std::size_t t = 0; t < triangleCount; ++t) {
        int64_t number;
        uint32_t index[3];
        if (!readNumber(r, number) || !readNumber(r, index[0]) || !readNumber(r, index[1]) ||
            !readNumber(r, index[2])) {
            logBadToken(r);
            std::free(vertices);
            std::free(indices);
            return 0;
        }
        for (int k = 0; k < 3; ++k) {
            // vertexCount is at most 65536, so an index that passes is at most 65535 and the cast
            // to 16 bits loses nothing. It also keeps later reads inside the frame.
            if (index[k] >= vertexCount) {
                logMessage(
                    "EEEEEK!!    file <%s> has index %u at or beyond its %u vertices in "
                    "triangle %zu",
                    path, index[k], vertexCount, t);
                std::free(vertices);
                std::free(indices);
                return 0;
            }
            indices[3 * t + k] = (uint16_t)index[k];
        }
    }

    // out is written only after the whole text has been accepted, so a failed parse leaves it
    // untouched. From here the caller owns both arrays.
    out->vertexCount = vertexCount;
    out->triangleCount = triangleCount;
    out->frameCount = frameCount;
    out->vertices = vertices;
    out->indices = indices;
    return 1;
}

int readMeshFile(MeshData* out, const char* path)
{
    unsigned char* text = nullptr;
    std::size_t size = 0;
    FileRead read = readWholeFile(path, &text, &size);
    if (read == FILE_NO_MEMORY) {
        logMessage("EEEEEEEEEEEK!!!     not nuff mem for <%s>!!", path);
        return 0;
    }
    // A file that opens but cannot be read counts as not found.
    if (read != FILE_READ_OK) {
        logMessage("EEEEEEEEEEEK!!!     file <%s> not found!!", path);
        return 0;
    }
    int parsed = parseMeshText(out, reinterpret_cast<const char*>(text), size, path);
    // The parsed arrays hold no pointers into the text, so it is freed whether or not parsing
    // succeeded.
    std::free(text);
    return parsed;
}

Mesh* loadMesh(Mesh* target, const char* path)
{
    MeshData data;
    // A 0 from the prefetch is not an error: the file is then read here, and a failure is logged
    // by this second read. The target has not been touched yet.
    if (!takePrefetchedMesh(path, &data) && !readMeshFile(&data, path))
        return nullptr;

    Mesh* mesh = target;
    if (!mesh) {
        mesh = static_cast<Mesh*>(std::calloc(1, sizeof(Mesh)));
        if (!mesh) {
            logMessage("EEEEEEEEEEEK!!!     not nuff mem for <%s>!!", path);
            // The record has not taken the arrays over yet, so they are released here.
            std::free(data.vertices);
            std::free(data.indices);
            return nullptr;
        }
    }

    // The three floats after the counts are not kept: a loaded mesh starts at the origin.
    mesh->position = {0.0f, 0.0f, 0.0f};
    mesh->heading = mesh->pitch = mesh->bank = 0.0f;
    mesh->dirty = 1;
    // Clears every slot, so textures have to be set after the load, not before.
    for (Texture& t : mesh->textures)
        t = -1;
    mesh->currentFrame = 0;
    mesh->frameTime = 0.0f;
    mesh->vertexCount = data.vertexCount;
    mesh->triangleCount = data.triangleCount;
    mesh->frameCount = data.frameCount;
    // The record now owns both arrays. The old pointers are overwritten, not freed, so a target
    // that already holds a mesh must go through freeMesh first.
    mesh->vertices = data.vertices;
    mesh->indices = data.indices;
    // computeMeshBounds writes positions alone, and nothing for a mesh without vertices, so the
    // rest must be zeroed here.
    std::memset(mesh->boundsCorners, 0, sizeof mesh->boundsCorners);

    computeMeshBounds(mesh);
    // Must come before the upload, which copies the normals along with the positions.
    computeMeshNormals(mesh);

    // Writes two names from vertexBuffer onward, so indexBuffer must stay the next field of Mesh.
    glGenBuffers(2, &mesh->vertexBuffer);
    uploadMeshFrame(mesh, 0, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->indexBuffer);
    // Three 16-bit indices make 6 bytes per triangle.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)mesh->triangleCount * 6, mesh->indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    setMeshAttributeLayout(mesh);
    mesh->program = defaultShader;
    return mesh;
}

void computeMeshBounds(Mesh* mesh)
{
    if (mesh->vertexCount == 0)
        return;
    // Starting from a real vertex rather than from zero keeps the origin out of a box that does
    // not contain it.
    Vec3 lo = mesh->vertices[0].position, hi = lo;
    for (uint32_t i = 1; i < mesh->vertexCount; ++i) {
        const Vec3& p = mesh->vertices[i].position;
        if (p.x < lo.x)
            lo.x = p.x;
        if (p.y < lo.y)
            lo.y = p.y;
        if (p.z < lo.z)
            lo.z = p.z;
        if (p.x > hi.x)
            hi.x = p.x;
        if (p.y > hi.y)
            hi.y = p.y;
        if (p.z > hi.z)
            hi.z = p.z;
    }
    // Bits 0, 1 and 2 of k choose the high side in x, y and z: k = 5 gives hi.x, lo.y, hi.z.
    for (int k = 0; k < 8; ++k) {
        mesh->boundsCorners[k].position = {(k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z};
    }
}

void computeMeshNormals(Mesh* mesh)
{
    // Covers the stored frames without the spare slot, whose normals animateMesh blends from
    // theirs. Clearing first lets the function run again without adding to old sums.
    std::size_t stored = (std::size_t)mesh->frameCount * mesh->vertexCount;
    for (std::size_t i = 0; i < stored; ++i)
        mesh->vertices[i].normal = {0.0f, 0.0f, 0.0f};
    for (uint32_t f = 0; f < mesh->frameCount; ++f) {
        MeshVertex* base = mesh->vertices + (std::size_t)f * mesh->vertexCount;
        for (uint32_t t = 0; t < mesh->triangleCount; ++t) {
            const uint16_t* tri = mesh->indices + 3 * t;
            Vec3 p[3], e1, e2;
            gatherPositions(mesh, f, tri, p);
            subtractVectors(e1, p[1], p[0]);
            subtractVectors(e2, p[2], p[0]);
            // Unnormalised, so larger triangles weigh more.
            Vec3 n;
            // e2 comes before e1 because the negated z has reversed the winding; the swapped order
            // turns the normal back to the side the file's own winding gives.
            crossProduct(n, e2, e1);
            for (int k = 0; k < 3; ++k)
                addVectors(base[tri[k]].normal, base[tri[k]].normal, n);
        }
    }
    // Each normal is now the sum over the triangles sharing that vertex in its frame; scaling
    // waits until all are added, or the area weights would be lost.
    for (std::size_t i = 0; i < stored; ++i)
        normalizeVector(mesh->vertices[i].normal);
}

void setMeshAttributeLayout(Mesh* mesh)
{
    // (location, floats, byte offset) of vpos, vUV, vnrm, vtan, vcol
    static const int LAYOUT[5][3] = {{0, 3, 0}, {1, 2, 12}, {2, 3, 20}, {3, 3, 32}, {4, 4, 44}};
    // Only records the layout in the mesh and makes no GL calls. Each offset is the previous one
    // plus 4 bytes per float, and the last attribute ends at 44 + 16 = 60, the vertex stride.
    mesh->attributeCount = 5;
    for (int i = 0; i < 5; ++i) {
        mesh->attributeIndex[i] = LAYOUT[i][0];
        mesh->attributeSize[i] = LAYOUT[i][1];
        mesh->attributeOffset[i] = LAYOUT[i][2];
    }
}

//----------------------------------------------------------------------------------
// Release
//----------------------------------------------------------------------------------
void freeMesh(Mesh* mesh)
{
    // The names are cleared too: a second release, or one after a failed reload, must not
    // delete buffers GL has since handed to another mesh.
    if (mesh->vertexBuffer || mesh->indexBuffer)
        glDeleteBuffers(2, &mesh->vertexBuffer);
    mesh->vertexBuffer = 0;
    mesh->indexBuffer = 0;
    // free accepts null, so releasing a second time does nothing to the arrays, which are set to
    // null below.
    std::free(mesh->vertices);
    std::free(mesh->indices);
    checkGlError();
    mesh->vertices = nullptr;
    mesh->indices = nullptr;
    mesh->vertexCount = 0;
    mesh->triangleCount = 0;
    // The textures belong to the asset rows that loaded them.
    for (Texture& t : mesh->textures)
        t = -1;
    // -1 stands for no program.
    if (mesh->program != -1)
        freeShaderProgram(&mesh->program);
    checkGlError();
}

//----------------------------------------------------------------------------------
// Animation and state
//----------------------------------------------------------------------------------
void uploadMeshFrame(const Mesh* mesh, uint32_t slot, unsigned int usage)
{
    if (!mesh->vertexBuffer)
        return; // never loaded, or released
    glBindBuffer(GL_ARRAY_BUFFER, mesh->vertexBuffer);
    // Replaces the buffer's whole store with one slot; slot frameCount selects the spare. The size
    // is the same for each slot, so attribute offsets and indices stay valid.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)mesh->vertexCount * MESH_VERTEX_STRIDE,
                 mesh->vertices + (std::size_t)slot * mesh->vertexCount, usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void animateMesh(Mesh* mesh, float t)
{
    if (!mesh->vertices || mesh->frameCount == 0)
        return;
    const float frames = (float)mesh->frameCount;
    // Animations loop, so a position outside the stored range wraps rather than reading
    // past the frames.
    if (!(t >= 0.0f && t < frames)) {
        // With 4 frames, 9.25 becomes 1.25 and -0.5 becomes 3.5. NaN fails the test above and,
        // like infinity, becomes 0.
        t = std::isfinite(t) ? std::fmod(t, frames) : 0.0f;
        if (t < 0.0f)
            t += frames;
        // Adding frames to a tiny negative t can round up to frames itself, which is position 0 of
        // the next loop.
        if (!(t < frames))
            t = 0.0f;
    }
    uint32_t f0 = (uint32_t)t;
    if (f0 >= mesh->frameCount)
        f0 = mesh->frameCount - 1;
    // With 4 frames, f0 = 3 gives f1 = 3 - 4 + 1 = 0; the unsigned wrap in between cancels out. A
    // single frame blends with itself.
    uint32_t f1 = f0 < mesh->frameCount - 1 ? f0 + 1 : f0 - mesh->frameCount + 1;
    // The share of the second frame: t = 3.25 mixes three quarters of frame 3 with one quarter of
    // frame 0.
    float w = t - (float)f0;

    const std::size_t n = mesh->vertexCount;
    const MeshVertex* a = mesh->vertices + f0 * n;
    const MeshVertex* b = mesh->vertices + f1 * n;
    MeshVertex* spare = mesh->vertices + (std::size_t)mesh->frameCount * n;
    // Colours are not blended; normals and tangents are not renormalised.
    for (std::size_t v = 0; v < n; ++v) {
        const MeshVertex& A = a[v];
        const MeshVertex& B = b[v];
        MeshVertex& S = spare[v];
        S.position.x = A.position.x + (B.position.x - A.position.x) * w;
        S.position.y = A.position.y + (B.position.y - A.position.y) * w;
        S.position.z = A.position.z + (B.position.z - A.position.z) * w;
        S.u = A.u + (B.u - A.u) * w;
        S.v = A.v + (B.v - A.v) * w;
        S.normal.x = A.normal.x + (B.normal.x - A.normal.x) * w;
        S.normal.y = A.normal.y + (B.normal.y - A.normal.y) * w;
        S.normal.z = A.normal.z + (B.normal.z - A.normal.z) * w;
        S.tangent.x = A.tangent.x + (B.tangent.x - A.tangent.x) * w;
        S.tangent.y = A.tangent.y + (B.tangent.y - A.tangent.y) * w;
        S.tangent.z = A.tangent.z + (B.tangent.z - A.tangent.z) * w;
    }
    // One past the last stored frame, the index of the spare slot now in the buffer.
    mesh->currentFrame = (int)mesh->frameCount;
    mesh->frameTime = t;
    uploadMeshFrame(mesh, mesh->frameCount, GL_DYNAMIC_DRAW);
}

void setMeshFrame(Mesh* mesh, int frame)
{
    // Compared in 64 bits: against the unsigned count, a negative frame would turn into a huge one
    // and end up at the last frame instead of 0.
    if (frame >= (int64_t)mesh->frameCount)
        frame = (int)mesh->frameCount - 1;
    if (frame < 0)
        frame = 0;
    mesh->currentFrame = frame;
    mesh->frameTime = (float)frame;
    uploadMeshFrame(mesh, (uint32_t)frame, GL_DYNAMIC_DRAW);
}

void setMeshTexture(Mesh* mesh, int slot, Texture texture)
{
    // A slot outside the array is ignored without a message.
    if (slot >= 0 && slot < MESH_TEXTURE_SLOTS)
        mesh->textures[slot] = texture;
}

void setMeshProgram(Mesh* mesh, ShaderProgram program)
{
    // Replaces the handle without releasing the previous program; freeMesh later releases
    // whichever one is set then.
    mesh->program = program;
}

void updateMeshMatrices(Mesh* mesh)
{
    // Changes to position or angles show up only if the caller has also set dirty.
    if (!mesh->dirty)
        return;
    makeObjectTransform(mesh->rotationMatrix, mesh->modelMatrix, mesh->position, mesh->heading, mesh->pitch,
                        mesh->bank);
    // z is negated to match the mirrored vertices of fillVertex.
    makeTranslation(mesh->translationMatrix, mesh->position.x, mesh->position.y, -mesh->position.z);
    mesh->dirty = 0;
}
