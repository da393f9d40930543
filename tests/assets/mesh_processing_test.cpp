/*
 * Tests the steps that alter a loaded mesh: scaling, welding normals, generating tangents,
 * colouring and offsetting. Welding is held byte for byte against a slower pairwise reference on
 * random data, and both welding and tangents are also checked on small meshes worked out by hand.
 * Those meshes live in memory only, while the last test loads a file and follows the vertex buffer
 * as well. That test applies each step to the mesh and a simple model of it to a copy, so its
 * steps build on one another and their order matters.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "support/gl_context.h"
#include "weld_reference.h"

namespace {

// A mesh held in memory only (no buffers), frames laid out as loadMesh lays them out.
struct MemoryMesh {
    Mesh mesh = {};
    // Room for one frame more than frameCount, the spare slot after the stored frames, plus one
    // element so that the size is never zero. The memory starts zeroed, so fields a test leaves
    // alone, such as tangents, are known to be 0.
    MemoryMesh(uint32_t vertexCount, uint32_t frameCount, uint32_t triangleCount = 0)
    {
        mesh.vertexCount = vertexCount;
        mesh.frameCount = frameCount;
        mesh.triangleCount = triangleCount;
        mesh.vertices =
            static_cast<MeshVertex*>(std::calloc((std::size_t)(frameCount + 1) * vertexCount + 1, sizeof(MeshVertex)));
        mesh.indices = static_cast<uint16_t*>(std::calloc(triangleCount * 3 + 1, 2));
        mesh.program = -1;
    }
    ~MemoryMesh() { freeMesh(&mesh); }
    MeshVertex& at(uint32_t frame, uint32_t v) { return mesh.vertices[frame * mesh.vertexCount + v]; }
};

Vec3 randomUnit(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1, 1);
    Vec3 n = {u(rng), u(rng), u(rng)};
    normalizeVector(n);
    return n;
}

// Groups of coincident copies, partners at chosen fractions of the weld distance, and loose
// vertices, shuffled so that group members are far apart in index order.
void fillGroupedFrame(MemoryMesh& m, uint32_t frame, float distance, std::mt19937& rng)
{
    std::uniform_real_distribution<float> place(-5, 5);
    // The values sit on both sides of the weld limit: 0.99 is just inside, 1.0 on it and 1.01 just
    // outside, while 0 gives further coincident copies.
    const float fractions[] = {0.0f, 0.3f, 0.99f, 1.0f, 1.01f, 2.0f};
    std::vector<Vec3> positions;
    while (positions.size() < m.mesh.vertexCount) {
        Vec3 centre = {place(rng), place(rng), place(rng)};
        // One to five copies and two partners make three to seven vertices a round, so the list
        // can overshoot by up to six; the resize below cuts that off.
        int copies = 1 + (int)(rng() % 5);
        for (int c = 0; c < copies; ++c)
            positions.push_back(centre);
        float f = fractions[rng() % 6];
        positions.push_back({centre.x + f * distance, centre.y, centre.z});
        // Moved by half of f on two axes, this partner is about 0.707 * f weld distances away: f =
        // 1.01 gives 0.71, inside the limit, and f = 2 gives 1.41, outside.
        positions.push_back({centre.x, centre.y - f * distance * 0.5f, centre.z + f * distance * 0.5f});
    }
    positions.resize(m.mesh.vertexCount);
    std::shuffle(positions.begin(), positions.end(), rng);
    for (uint32_t v = 0; v < m.mesh.vertexCount; ++v) {
        m.at(frame, v).position = positions[v];
        m.at(frame, v).normal = randomUnit(rng);
    }
}

// Places vertices evenly in a cube with no deliberate groups, so the weld distance alone decides
// how many partners each has. With 1500 vertices, extent 3 and distance 0.7, that is about ten for
// a vertex away from the faces.
void fillSpreadFrame(MemoryMesh& m, uint32_t frame, float extent, std::mt19937& rng)
{
    std::uniform_real_distribution<float> place(-extent, extent);
    for (uint32_t v = 0; v < m.mesh.vertexCount; ++v) {
        m.at(frame, v).position = {place(rng), place(rng), place(rng)};
        m.at(frame, v).normal = randomUnit(rng);
    }
}

// Sets only what welding and tangents are tested on; the other fields stay zero.
MeshVertex vertex(Vec3 position, float v, Vec3 normal)
{
    MeshVertex out = {};
    out.position = position;
    out.v = v;
    out.normal = normal;
    return out;
}

GLint bufferUsage(const Mesh& mesh)
{
    GLint usage = 0;
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return usage;
}

// Takes the size from GL rather than from the mesh, so the length of the result shows how many
// vertices were really uploaded.
std::vector<MeshVertex> vertexBufferContents(const Mesh& mesh)
{
    glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<MeshVertex> out(size / sizeof(MeshVertex));
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, out.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return out;
}

class MeshProcessingTest : public GlTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that clearing the log afterwards also drops whatever it
        // logged.
        GlTest::SetUp();
        clearLog();
    }
};

}

TEST_F(MeshProcessingTest, WeldRepeatsThePairwiseOrderExactly)
{
    struct Case {
        const char* name;
        uint32_t vertexCount, frameCount;
        float distance;
        std::function<void(MemoryMesh&, std::mt19937&)> fill;
    };
    const Case cases[] = {
        {"groups and near partners", 3000, 1, 0.01f,
         [](MemoryMesh& m, std::mt19937& rng) { fillGroupedFrame(m, 0, 0.01f, rng); }},
        {"wide distance, many partners", 1500, 1, 0.7f,
         [](MemoryMesh& m, std::mt19937& rng) { fillSpreadFrame(m, 0, 3, rng); }},
        {"three frames", 800, 3, 0.25f,
         [](MemoryMesh& m, std::mt19937& rng) {
             // Each frame gets its own random groups, so partners in one frame say nothing about
             // the next.
             for (uint32_t f = 0; f < 3; ++f)
                 fillGroupedFrame(m, f, 0.25f, rng);
         }},
        {"negative distance", 800, 1, -0.25f,
         [](MemoryMesh& m, std::mt19937& rng) { fillGroupedFrame(m, 0, 0.25f, rng); }},
        {"huge extent, odd values", 1000, 1, 0.01f,
         [](MemoryMesh& m, std::mt19937& rng) {
             // The fill writes every vertex, so the odd values have to be set after it. They cover
             // a coincident pair whose coordinates overflow a float when squared, a NaN, two
             // infinities whose difference is NaN, and a coincident pair whose normals are both
             // zero.
             fillGroupedFrame(m, 0, 0.01f, rng);
             m.at(0, 0).position = {3e37f, -3e37f, 0};
             m.at(0, 1).position = {3e37f, -3e37f, 0};
             m.at(0, 2).position = {NAN, 0, 0};
             m.at(0, 3).position = {INFINITY, 0, 0};
             m.at(0, 4).position = {INFINITY, 0, 0};
             m.at(0, 5).normal = {0, 0, 0};
             m.at(0, 6).position = m.at(0, 5).position;
             m.at(0, 6).normal = {0, 0, 0};
         }},
        {"zero distance", 500, 1, 0.0f, [](MemoryMesh& m, std::mt19937& rng) { fillGroupedFrame(m, 0, 0.01f, rng); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fixed seed for each case, so a case gets the same data whatever ran before it.
        std::mt19937 rng(1234);
        MemoryMesh grid(c.vertexCount, c.frameCount), pairwise(c.vertexCount, c.frameCount);
        c.fill(grid, rng);
        std::size_t bytes = (std::size_t)(c.frameCount + 1) * c.vertexCount * sizeof(MeshVertex);
        // Both meshes start from the same bytes, spare slot included, so a later difference can
        // only come from the welds.
        std::memcpy(pairwise.mesh.vertices, grid.mesh.vertices, bytes);
        std::vector<MeshVertex> before(grid.mesh.vertices, grid.mesh.vertices + bytes / sizeof(MeshVertex));

        weldMeshNormals(&grid.mesh, c.distance);
        weldMeshNormalsPairwise(&pairwise.mesh, c.distance);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < (std::size_t)c.frameCount * c.vertexCount; ++i)
            changed += std::memcmp(&grid.mesh.vertices[i], &before[i], sizeof(MeshVertex)) != 0;
        // With distance 0 even coincident vertices stay apart, because 0 is not less than 0. The
        // other cases, the negative distance among them, must change more than a tenth of a
        // frame's vertex count, or agreement with the reference would prove little.
        if (c.distance == 0.0f)
            EXPECT_EQ(changed, 0u);
        else
            EXPECT_GT(changed, c.vertexCount / 10) << "the case must weld something";
        // Compared as bytes, not floats: the NaN position then equals itself, and a difference in
        // the last bit still counts. The range includes the spare slot.
        std::size_t differing = 0;
        for (std::size_t i = 0; i < (std::size_t)(c.frameCount + 1) * c.vertexCount; ++i)
            differing += std::memcmp(&grid.mesh.vertices[i], &pairwise.mesh.vertices[i], sizeof(MeshVertex)) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST_F(MeshProcessingTest, WeldOfTwoCoincidentVerticesAndTheStrictTest)
{
    MemoryMesh m(6, 2);
    // Frame 0: a coincident pair, and a pair exactly 0.5 apart (d2 = 0.25 exactly).
    m.at(0, 0) = vertex({1, 1, 1}, 0, {1, 0, 0});
    // The normals of the pair sum to (1, 1, 0), of length 1.414, so each becomes (0.7071, 0.7071,
    // 0).
    m.at(0, 1) = vertex({1, 1, 1}, 0, {0, 1, 0});
    m.at(0, 2) = vertex({5, 0, 0}, 0, {1, 0, 0});
    m.at(0, 3) = vertex({5.5f, 0, 0}, 0, {0, 1, 0});
    m.at(0, 4) = vertex({9, 9, 9}, 0, {0, 0, 1});
    m.at(0, 5) = vertex({-9, 9, 9}, 0, {0, 0, 1});
    // Frame 1: vertex 4 sits where frame 0's pair sits; frames are never compared.
    for (uint32_t v = 0; v < 6; ++v)
        m.at(1, v) = vertex({(float)v * 10, 0, 0}, 0, {0, 0, 1});
    // The nearest vertex in its own frame is the origin, 1.73 away, so its normal can change only
    // if frames are mixed.
    m.at(1, 4).position = {1, 1, 1};

    weldMeshNormals(&m.mesh, 0.5f);
    for (uint32_t v : {0u, 1u}) {
        EXPECT_NEAR(m.at(0, v).normal.x, 0.7071068f, 1e-6);
        EXPECT_NEAR(m.at(0, v).normal.y, 0.7071068f, 1e-6);
        EXPECT_EQ(m.at(0, v).normal.z, 0.0f);
    }
    EXPECT_EQ(m.at(0, 2).normal.x, 1.0f) << "squared distance equal to d2 is not welded";
    EXPECT_EQ(m.at(0, 3).normal.y, 1.0f);
    EXPECT_EQ(m.at(1, 4).normal.z, 1.0f);
    EXPECT_EQ(readLog(), "");
}

TEST_F(MeshProcessingTest, TangentOfARightIsoscelesTriangle)
{
    // Right angle at R; v grows toward Y. The tangent follows v from the right-angle corner
    // (leaning a little toward its normal), whichever corner of the record R is.
    const MeshVertex R = vertex({0, 0, 0}, 0.0f, {0, 0, 1});
    const MeshVertex X = vertex({1, 0, 0}, 0.0f, {0, 0, 1});
    const MeshVertex Y = vertex({0, 1, 0}, 1.0f, {0, 0, 1});
    // The direction of v plus a hundredth of the normal; normalized, z comes to about 0.01.
    Vec3 expected = {0, 1, 0.01f};
    normalizeVector(expected);
    // Three rotations of one triangle with the same winding, which put the right angle at the
    // first, last and middle corner in turn.
    const struct {
        MeshVertex p0, p1, p2;
    } orders[] = {{R, X, Y}, {X, Y, R}, {Y, R, X}};
    for (const auto& o : orders) {
        MemoryMesh m(3, 1, 1);
        m.at(0, 0) = o.p0;
        m.at(0, 1) = o.p1;
        m.at(0, 2) = o.p2;
        m.mesh.indices[0] = 0;
        m.mesh.indices[1] = 1;
        m.mesh.indices[2] = 2;
        generateMeshTangents(&m.mesh);
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_NEAR(m.at(0, v).tangent.x, expected.x, 1e-6) << v;
            EXPECT_NEAR(m.at(0, v).tangent.y, expected.y, 1e-6) << v;
            EXPECT_NEAR(m.at(0, v).tangent.z, expected.z, 1e-6) << v;
        }
    }
    EXPECT_EQ(readLog(), "");
}

TEST_F(MeshProcessingTest, TangentsOfFlatVAndLooseVertices)
{
    // Triangle 0 has equal v at every corner: only its corner normal's direction is left.
    // Vertex 3 is used by no triangle, vertex 4 only by a triangle of one repeated point.
    MemoryMesh m(5, 2, 2);
    m.at(0, 0) = vertex({0, 0, 0}, 0.5f, {0, 1, 0});
    m.at(0, 1) = vertex({2, 0, 0}, 0.5f, {0, 1, 0});
    m.at(0, 2) = vertex({0, 0, 3}, 0.5f, {0, 1, 0});
    // The zero normal matters: with a real one, this vertex would still have a direction to fall
    // back on, as triangle 0 has, and would log nothing.
    m.at(0, 4) = vertex({7, 7, 7}, 0.5f, {0, 0, 0});
    for (uint32_t v = 0; v < 5; ++v)
        m.at(1, v) = m.at(0, v);
    const uint16_t indices[] = {0, 1, 2, 4, 4, 4};
    std::memcpy(m.mesh.indices, indices, sizeof indices);
    generateMeshTangents(&m.mesh);
    for (uint32_t f = 0; f < 2; ++f)
        for (uint32_t v = 0; v < 3; ++v) {
            EXPECT_EQ(m.at(f, v).tangent.x, 0.0f);
            EXPECT_EQ(m.at(f, v).tangent.y, 1.0f);
            EXPECT_EQ(m.at(f, v).tangent.z, 0.0f);
        }
    std::string once = "Wrong binormal! length of 0.000000\n";
    EXPECT_EQ(readLog(), once + once + once + once) << "vertices 3 and 4 of both frames";
    // The zero vector is left as it is; dividing it by its length would give NaN, which fails this
    // comparison.
    EXPECT_EQ(m.at(0, 3).tangent.x, 0.0f);
}

TEST_F(MeshProcessingTest, EveryStepUpdatesStoredFramesAndUploadsFrameZero)
{
    // Two frames of a quad: two triangles, v along +y.
    std::string text = "BAF1 4 2 2 0 0 0\n";
    // The frames differ only in the fourth number of each line, which is 0 in the first frame and
    // 1 in the second.
    for (int f = 0; f < 2; ++f)
        text += "0 0 0 " + std::to_string(f) + " 0 1\n1 1 0 " + std::to_string(f) + " 1 1\n2 0 1 " + std::to_string(f) +
                " 0 0\n3 1 1 " + std::to_string(f) + " 1 0\n";
    text += "0 0 2 1\n1 1 2 3\n";
    {
        FILE* file = std::fopen("quad.baf", "wb");
        std::fputs(text.c_str(), file);
        // Closing flushes the text, so it is complete on disk before loadMesh opens the file.
        std::fclose(file);
    }
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "quad.baf"), nullptr);
    animateMesh(&mesh, 0.5f);
    std::vector<MeshVertex> stored(mesh.vertices, mesh.vertices + 8);
    // Four vertices and two frames put the stored frames at 0 to 7 and the spare slot at 8 to 11.
    // The copy is taken after animateMesh, so what that call leaves there is the reference.
    const MeshVertex spare[4] = {mesh.vertices[8], mesh.vertices[9], mesh.vertices[10], mesh.vertices[11]};

    struct Step {
        const char* name;
        std::function<void()> run;
        // The usage hint the buffer must have after the step; only the tangents step expects a
        // dynamic one.
        GLint usage;
        std::function<void(std::vector<MeshVertex>&)> expect; // applied to the stored frames
    };
    // Scaling by 1 changes no vertex, but it still has to leave frame 0 in the buffer like the
    // others.
    const Step steps[] = {
        {"scale 1", [&] { scaleMesh(&mesh, 1.0f); }, GL_STATIC_DRAW, [](std::vector<MeshVertex>&) {}},
        {"scale 0.5", [&] { scaleMesh(&mesh, 0.5f); }, GL_STATIC_DRAW,
         [](std::vector<MeshVertex>& s) {
             for (MeshVertex& v : s)
                 scaleVector(v.position, v.position, 0.5f);
         }},
        {"weld", [&] { weldMeshNormals(&mesh, 0.01f); }, GL_STATIC_DRAW,
         [](std::vector<MeshVertex>& s) {
             // A borrowed view of the model's vertices for the reference weld. The vector owns the
             // memory, so this mesh must not go to freeMesh.
             Mesh copy = {};
             copy.vertexCount = 4;
             copy.frameCount = 2;
             copy.vertices = s.data();
             weldMeshNormalsPairwise(&copy, 0.01f);
         }},
        {"tangents", [&] { generateMeshTangents(&mesh); }, GL_DYNAMIC_DRAW,
         [](std::vector<MeshVertex>& s) {
             // Both triangles run v from 0 to 1 along +y, right-angled, normal +z.
             Vec3 t = {0, 1, 0.01f};
             normalizeVector(t);
             for (MeshVertex& v : s)
                 v.tangent = t;
         }},
        {"colour", [&] { setMeshColour(&mesh, 0.1f, 0.2f, 0.3f, 0.4f); }, GL_STATIC_DRAW,
         [](std::vector<MeshVertex>& s) {
             // Only the first four vertices, which are frame 0: the colour of the second stored
             // frame must stay as it was, unlike the other steps' changes, which reach both
             // frames.
             for (int i = 0; i < 4; ++i) {
                 s[i].colour[0] = 0.1f;
                 s[i].colour[1] = 0.2f;
                 s[i].colour[2] = 0.3f;
                 s[i].colour[3] = 0.4f;
             }
         }},
        {"offset", [&] { offsetMeshAlongNormals(&mesh, 2.0f); }, GL_STATIC_DRAW,
         [](std::vector<MeshVertex>& s) {
             for (MeshVertex& v : s) {
                 Vec3 step;
                 scaleVector(step, v.normal, 2.0f);
                 addVectors(v.position, v.position, step);
             }
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Selects the other frame before each step, so the checks below show that the buffer ends
        // up with frame 0 whichever frame was current.
        setMeshFrame(&mesh, 1);
        step.run();
        step.expect(stored);
        for (int i = 0; i < 8; ++i) {
            const float* got = &mesh.vertices[i].position.x;
            const float* want = &stored[i].position.x;
            // Walks the vertex as 15 consecutive floats from position.x, so a change to any of
            // them that the model does not expect is caught too.
            for (int k = 0; k < 15; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-6) << "vertex " << i << " float " << k;
        }
        // The model takes over the real values, so rounding accepted in one step does not add up
        // over the next ones.
        std::memcpy(stored.data(), mesh.vertices, 8 * sizeof(MeshVertex));
        std::vector<MeshVertex> gpu = vertexBufferContents(mesh);
        // Four vertices mean that one frame was uploaded, not both; the check also keeps the
        // comparison below inside the vector.
        ASSERT_EQ(gpu.size(), 4u);
        EXPECT_EQ(std::memcmp(gpu.data(), mesh.vertices, 4 * sizeof(MeshVertex)), 0) << "frame 0";
        EXPECT_EQ(bufferUsage(mesh), step.usage);
        EXPECT_EQ(std::memcmp(spare, mesh.vertices + 8, sizeof spare), 0) << "spare slot untouched";
    }
    EXPECT_EQ(readLog(), "");
    freeMesh(&mesh);
}
