/*
 * Writes small text meshes to the working folder, loads them through loadMesh or parseMeshText,
 * and checks what lands in the record, in the GL buffers and in the log. Buffer checks read the
 * data back from GL, so the MeshTest cases depend on the context their fixture sets up, while the
 * two MeshText cases run without that fixture. Log text is part of what is tested, which is why
 * the log is emptied before a step whose messages are compared. A test that loads a mesh also
 * frees it, as its buffers would otherwise outlive the test.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "support/gl_context.h"

namespace {

// Binary mode keeps the bytes as given, so the \r\n pairs in the test text reach the loader
// unchanged. ASSERT needs a void function, and when it fails it leaves this helper, not the
// calling test.
void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Reads back what GL really holds, so a missed upload shows even when the record in memory is
// right. The length comes from the size GL reports in bytes, so it also tells how much was
// allocated.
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

std::vector<uint16_t> indexBufferContents(const Mesh& mesh)
{
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    GLint size = 0;
    glGetBufferParameteriv(GL_ELEMENT_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<uint16_t> out(size / 2);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, size, out.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return out;
}

// Bitwise, and so stricter than comparing floats: -0 and +0 differ here. Both pointers must have
// count vertices behind them.
bool sameBytes(const MeshVertex* a, const MeshVertex* b, std::size_t count)
{
    return std::memcmp(a, b, count * sizeof(MeshVertex)) == 0;
}

// The default tolerance of 0 asks for equality by value, where -0 still passes for 0.
void expectVec(const Vec3& v, float x, float y, float z, float tolerance = 0)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Four vertices, one unused, and a degenerate triangle; written with every kind of white
// space, a plus sign and an exponent.
const char* STATIC_MESH =
    "BOF1\r\n4 3\n"
    "5.0 6.0 7.0\n"
    "7 1 2 3 0.25 0.25\n"
    "1\t+3 2 3 1e0 0.5\r\n"
    "2 1 4 3 0 0   3 9 9 9 0 0\n"
    "0 0 1 2\n1 2 2 2 9\n"
    "2 0 2 1";

class MeshTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        clearLog();
    }
    void TearDown() override
    {
        // glGetError hands back one recorded error per call, so the loop runs until none is left
        // for the next test to trip over.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

}

// STATIC_MESH holds the type, the vertex and triangle counts and a position, then number, x, y, z,
// u, v for a vertex and number plus three indices for a triangle. Loading negates z and stores 1 -
// v: the record 7 1 2 3 0.25 0.25 becomes position (1, 2, -3) with uv (0.25, 0.75). Its number 7
// is ignored, as records are stored in file order.
TEST_F(MeshTest, LoadsStaticMesh)
{
    writeFile("static.bof", STATIC_MESH);
    Mesh mesh = {};
    // Odd values go in first, so the checks below prove a reset and not just untouched zeros. The
    // position must end at 0 although the header says 5 6 7.
    mesh.position = {1, 2, 3};
    mesh.heading = 4;
    mesh.textures[2] = 17;
    mesh.currentFrame = 5;
    ASSERT_EQ(loadMesh(&mesh, "static.bof"), &mesh);
    EXPECT_EQ(readLog(), "");

    EXPECT_EQ(mesh.vertexCount, 4u);
    EXPECT_EQ(mesh.triangleCount, 3u);
    EXPECT_EQ(mesh.frameCount, 1u);
    expectVec(mesh.position, 0, 0, 0);
    EXPECT_EQ(mesh.heading, 0.0f);
    EXPECT_EQ(mesh.pitch, 0.0f);
    EXPECT_EQ(mesh.bank, 0.0f);
    EXPECT_EQ(mesh.dirty, 1);
    EXPECT_EQ(mesh.currentFrame, 0);
    for (Texture t : mesh.textures)
        EXPECT_EQ(t, -1);
    EXPECT_EQ(mesh.program, defaultShader);

    const MeshVertex& v0 = mesh.vertices[0];
    expectVec(v0.position, 1, 2, -3);
    EXPECT_EQ(v0.u, 0.25f);
    EXPECT_EQ(v0.v, 0.75f);
    for (float c : v0.colour)
        EXPECT_EQ(c, 1.0f);
    expectVec(mesh.vertices[1].position, 3, 2, -3);
    EXPECT_EQ(mesh.vertices[1].u, 1.0f);

    // Triangle 0 (v0 v1 v2) has edges along +x and -y; the degenerate one adds nothing and
    // v3 is used by no triangle.
    expectVec(mesh.vertices[0].normal, 0, 0, -1);
    expectVec(mesh.vertices[1].normal, 0, 0, -1);
    expectVec(mesh.vertices[2].normal, 0, 0, -1);
    // The normal sum of an unused vertex is zero and has to stay so; dividing it by its length
    // would give NaN.
    expectVec(mesh.vertices[3].normal, 0, 0, 0);

    // Box of frame 0: x 1..9, y 2..9, z -9..-3.
    for (int k = 0; k < 8; ++k)
        expectVec(mesh.boundsCorners[k].position, (k & 1) ? 9 : 1, (k & 2) ? 9 : 2, (k & 4) ? -3 : -9);

    std::vector<MeshVertex> gpu = vertexBufferContents(mesh);
    ASSERT_EQ(gpu.size(), 4u) << "one frame, not the spare slot";
    EXPECT_TRUE(sameBytes(gpu.data(), mesh.vertices, 4));
    // The third record is numbered 9; the 1 after it is never read.
    EXPECT_EQ(indexBufferContents(mesh), (std::vector<uint16_t>{0, 1, 2, 2, 2, 2, 2, 0, 2}));
    EXPECT_EQ(mesh.indexBuffer, mesh.vertexBuffer + 1);

    // Columns are attribute index, number of floats and byte offset. At 4 bytes a float the
    // offsets follow from the sizes: 3 floats end at 12, 2 more at 20, then 32 and 44, where the
    // colour starts. The indices are the attribute locations that the shaders are given.
    const int layout[5][3] = {{0, 3, 0}, {1, 2, 12}, {2, 3, 20}, {3, 3, 32}, {4, 4, 44}};
    ASSERT_EQ(mesh.attributeCount, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(mesh.attributeIndex[i], layout[i][0]);
        EXPECT_EQ(mesh.attributeSize[i], layout[i][1]);
        EXPECT_EQ(mesh.attributeOffset[i], layout[i][2]);
    }
    freeMesh(&mesh);
}

// Summing cross products without normalising them first gives larger triangles more weight. The
// first adds (0, 0, -1) and the second (-4, 0, 0), so v0 ends near (-0.97, 0, -0.24); with equal
// weights x and z would be the same.
TEST_F(MeshTest, NormalsWeighTrianglesByArea)
{
    // v0 is shared by a unit triangle facing -z and a triangle twice as large facing -x.
    writeFile("shared.bof",
              "BOF1 5 2 0 0 0\n"
              "0 0 0 0 0 0\n1 1 0 0 0 0\n2 0 1 0 0 0\n3 0 0 2 0 0\n4 0 2 0 0 0\n"
              "0 0 1 2\n1 0 3 4\n");
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "shared.bof"), nullptr);
    Vec3 n;
    // Second triangle: positions (0,0,0) (0,0,-2) (0,2,0): e2 x e1 = (-4, 0, 0).
    Vec3 sum = {-4.0f, 0, -1};
    float r = 1.0f / squareRoot(lengthSquared(sum));
    n = {sum.x * r, sum.y * r, sum.z * r};
    EXPECT_EQ(mesh.vertices[0].normal.x, n.x);
    EXPECT_EQ(mesh.vertices[0].normal.z, n.z);
    expectVec(mesh.vertices[3].normal, -1, 0, 0);
    freeMesh(&mesh);
}

// Without a target loadMesh allocates the record and the caller owns it. freeMesh releases what
// the record holds but not the record itself, so std::free has to come after it.
TEST_F(MeshTest, NullTargetGetsANewRecord)
{
    writeFile("static.bof", STATIC_MESH);
    Mesh* mesh = loadMesh(nullptr, "static.bof");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->vertexCount, 4u);
    freeMesh(mesh);
    std::free(mesh);
}

TEST_F(MeshTest, RejectedFilesLeaveTheTargetUntouched)
{
    struct Case {
        const char* name;
        const char* text; // null: no file at all
        const char* message;
    };
    // In the messages %s takes the path. Index 3 is the first one beyond 3 vertices, and 65537 is
    // one vertex more than 16-bit indices can reach. A file announcing 10 vertices with two
    // records is refused as unable to hold them, while a record that lacks its last number counts
    // as cut short.
    const Case cases[] = {
        {"missing", nullptr, "EEEEEEEEEEEK!!!     file <%s> not found!!"},
        {"BOF2", "BOF2 1 0 0 0 0\n0 0 0 0 0 0\n", "EEEEEK!!    file <%s> is of invalid TYPE BOF2"},
        {"lower case", "bof1 1 0 0 0 0\n0 0 0 0 0 0\n", "EEEEEK!!    file <%s> is of invalid TYPE bof1"},
        {"empty", "", "EEEEEK!!    file <%s> is of invalid TYPE "},
        {"long type", "BOF1BOF1BOF1BOF1 1 0", "EEEEEK!!    file <%s> is of invalid TYPE BOF1BOF1BOF"},
        {"cut in the counts", "BAF1 3 1", "EEEEEK!!    file <%s> is cut short"},
        {"cut in a vertex", "BOF1 2 0 0 0 0\n0 1 2 3 4 5\n1 1 2 3 4        \n", "EEEEEK!!    file <%s> is cut short"},
        {"cut in a triangle", "BOF1 1 1 0 0 0\n0 1 2 3 4 5\n0 0 0            \n", "EEEEEK!!    file <%s> is cut short"},
        {"index at vertexCount", "BOF1 3 1 0 0 0\n0 0 0 0 0 0\n1 0 0 0 0 0\n2 0 0 0 0 0\n0 0 1 3\n",
         "EEEEEK!!    file <%s> has index 3 at or beyond its 3 vertices in triangle 0"},
        {"too many vertices", "BOF1 65537 0 0 0 0\n",
         "EEEEEK!!    file <%s> has 65537 vertices per frame, more than 65536"},
        {"count overflow", "BAF1 65536 4294967295 4294967295 0 0 0\n0 0 0 0 0 0\n",
         "EEEEEK!!    file <%s> cannot hold 4294967295 frames of 65536 vertices and 4294967295 triangles"},
        {"count beyond file", "BOF1 10 0 0 0 0\n0 0 0 0 0 0\n1 0 0 0 0 0\n",
         "EEEEEK!!    file <%s> cannot hold 1 frames of 10 vertices and 0 triangles"},
        {"no frames", "BAF1 1 0 0 0 0 0\n0 0 0 0 0 0\n", "EEEEEK!!    file <%s> has no frames"},
        {"decimal comma", "BOF1 1 0 0 0 0\n0 1,5 0 0 0 0\n", "EEEEEK!!    file <%s> has a bad number <1,5> on line 2"},
        {"negative count", "BOF1 -1 0 0 0 0\n", "EEEEEK!!    file <%s> has a bad number <-1> on line 1"},
        {"index too large for 16 bits", "BOF1 1 1 0 0 0\n0 0 0 0 0 0\n0 0 0 99999999999\n",
         "EEEEEK!!    file <%s> has a bad number <99999999999> on line 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("reject_") + c.name + ".bof";
        // Drops a file left by an earlier run, which the row without text would otherwise find.
        std::remove(path.c_str());
        if (c.text)
            writeFile(path, c.text);
        Mesh mesh;
        // A fill other than zero also catches a loader that clears the target before it fails.
        std::memset(&mesh, 0x5A, sizeof mesh);
        Mesh before = mesh;
        clearLog();
        EXPECT_EQ(loadMesh(&mesh, path.c_str()), nullptr);
        EXPECT_EQ(std::memcmp(&mesh, &before, sizeof mesh), 0);
        std::string log = readLog();
        char expected[512];
        std::snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_EQ(log, expected);
        EXPECT_EQ(loadMesh(nullptr, path.c_str()), nullptr);
    }
}

namespace {

// Four frames of two vertices; vertex i of frame f sits at x = 10 f + i, y = f, z = -2f.
std::string animatedMeshText(int frames)
{
    std::string text = "BAF1 2 1 " + std::to_string(frames) + " 0 0 0\n";
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < 2; ++i)
            text += std::to_string(i) + " " + std::to_string(10 * f + i) + " " + std::to_string(f) + " " +
                    std::to_string(2 * f) + " 0.5 " + std::to_string(0.25 * f) + "\n";
    text += "0 0 1 1\n";
    return text;
}

}

// With 4 frames of 2 vertices, frame f starts at vertex 2f: frame 2 at 4, frame 3 at 6, and the
// spare slot, number 4, at 8. animateMesh writes its blend into that slot, uploads it and reports
// the slot in currentFrame, hence the 4 at position 2.0.
TEST_F(MeshTest, AnimationBlendsNeighbouringFrames)
{
    writeFile("anim.baf", animatedMeshText(4));
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "anim.baf"), nullptr);
    ASSERT_EQ(mesh.frameCount, 4u);
    EXPECT_TRUE(sameBytes(vertexBufferContents(mesh).data(), mesh.vertices, 2));
    const MeshVertex* frame = mesh.vertices;
    MeshVertex* spare = mesh.vertices + 8;

    for (int i = 4; i < 6; ++i)
        for (float& c : mesh.vertices[i].colour)
            c = 0.5f; // colours are not blended
    animateMesh(&mesh, 2.0f);
    EXPECT_EQ(mesh.currentFrame, 4);
    EXPECT_EQ(mesh.frameTime, 2.0f);
    for (int i = 0; i < 2; ++i) {
        // Eleven floats cover position, uv, normal and tangent and stop before the colour. The
        // spare colour keeps its 1.0 although frame 2 now holds 0.5.
        EXPECT_EQ(std::memcmp(&spare[i], &frame[4 + i], 11 * sizeof(float)), 0) << "exactly frame 2";
        EXPECT_EQ(spare[i].colour[0], 1.0f);
    }
    EXPECT_TRUE(sameBytes(vertexBufferContents(mesh).data(), spare, 2));

    // The last frame blends halfway toward frame 0.
    animateMesh(&mesh, 3.5f);
    EXPECT_EQ(mesh.frameTime, 3.5f);
    // Frame 3 has x 30, z -6 and v 0.25, frame 0 has x 0, z 0 and v 1; halfway between them lie
    // 15, -3 and 0.625.
    const MeshVertex& a = frame[6];
    const MeshVertex& b = frame[0];
    EXPECT_EQ(spare[0].position.x, a.position.x + (b.position.x - a.position.x) * 0.5f);
    EXPECT_EQ(spare[0].position.x, 15.0f);
    EXPECT_EQ(spare[0].position.z, -3.0f);
    EXPECT_EQ(spare[0].v, 0.625f);
    EXPECT_TRUE(sameBytes(vertexBufferContents(mesh).data(), spare, 2));

    // Outside the stored range the position wraps instead of reading past the frames.
    const struct {
        float t, shown;
    } wraps[] = {{5.5f, 1.5f}, {-0.5f, 3.5f}, {NAN, 0.0f}, {4.0f, 0.0f}};
    // With 4 frames, 5.5 - 4 gives 1.5 and -0.5 + 4 gives 3.5. Position 4.0 is already frame 0
    // again, and NaN, which cannot be wrapped, falls back to 0.
    for (const auto& w : wraps) {
        animateMesh(&mesh, w.t);
        EXPECT_EQ(mesh.frameTime, w.shown) << w.t;
    }

    // setMeshFrame clamps and shows a stored frame without touching the spare slot.
    MeshVertex spareBefore[2];
    std::memcpy(spareBefore, spare, sizeof spareBefore);
    const struct {
        int asked, shown;
    } frames[] = {{-3, 0}, {6, 3}, {2, 2}};
    // Here -3 shows frame 0 and 6 shows frame 3, where wrapping as in animateMesh would have given
    // 1 and 2.
    for (const auto& f : frames) {
        setMeshFrame(&mesh, f.asked);
        EXPECT_EQ(mesh.currentFrame, f.shown);
        EXPECT_EQ(mesh.frameTime, (float)f.shown);
        EXPECT_TRUE(sameBytes(vertexBufferContents(mesh).data(), frame + 2 * f.shown, 2)) << f.asked;
    }
    EXPECT_TRUE(sameBytes(spare, spareBefore, 2));
    EXPECT_EQ(readLog(), "");
    freeMesh(&mesh);
}

// The neighbour of a single frame is that frame itself, so a fraction such as 0.75 must not change
// the values. The spare slot starts at vertex 2.
TEST_F(MeshTest, OneFrameAnimationCopiesFrameZero)
{
    writeFile("one.baf", animatedMeshText(1));
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "one.baf"), nullptr);
    animateMesh(&mesh, 0.75f);
    // By value: a blend of -0 with itself gives +0.
    for (int i = 0; i < 2; ++i) {
        const float* spare = &mesh.vertices[2 + i].position.x;
        const float* stored = &mesh.vertices[i].position.x;
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(spare[k], stored[k]) << k;
    }
    freeMesh(&mesh);
}

TEST_F(MeshTest, MatricesFollowPositionAndAngles)
{
    writeFile("static.bof", STATIC_MESH);
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "static.bof"), nullptr);
    mesh.position = {1, 2, 3};
    mesh.heading = 0.5f;
    mesh.pitch = -0.25f;
    mesh.bank = 1.0f;
    updateMeshMatrices(&mesh);
    EXPECT_EQ(mesh.dirty, 0);
    Mat4 rotation, model, translation;
    makeObjectTransform(rotation, model, mesh.position, 0.5f, -0.25f, 1.0f);
    makeTranslation(translation, 1, 2, -3);
    EXPECT_EQ(std::memcmp(&rotation, &mesh.rotationMatrix, sizeof rotation), 0);
    EXPECT_EQ(std::memcmp(&model, &mesh.modelMatrix, sizeof model), 0);
    EXPECT_EQ(std::memcmp(&translation, &mesh.translationMatrix, sizeof translation), 0);

    // Writing to position does not set dirty, so the matrix keeps the x of 1 it was built with.
    // Code that moves a mesh this way has to set dirty before the next update.
    mesh.position.x = 100;
    updateMeshMatrices(&mesh);
    EXPECT_EQ(mesh.modelMatrix.m[12], model.m[12]) << "clean: not rebuilt";

    setMeshTexture(&mesh, 4, 12);
    setMeshTexture(&mesh, 5, 13); // no such slot
    EXPECT_EQ(mesh.textures[4], 12);
    setMeshProgram(&mesh, 77);
    EXPECT_EQ(mesh.program, 77);
    mesh.program = defaultShader;
    freeMesh(&mesh);
}

// The mesh owns its arrays, both buffers and the program put into it, and freeMesh leaves null, 0
// or -1 behind for them. frameCount stays at 4, so it cannot tell whether a mesh is still loaded.
TEST_F(MeshTest, FreeReleasesWhatTheRecordOwns)
{
    writeFile("anim.baf", animatedMeshText(4));
    Mesh mesh = {};
    ASSERT_NE(loadMesh(&mesh, "anim.baf"), nullptr);
    const char* vs = "#version 100\nattribute vec3 vpos;\nvoid main() { gl_Position = vec4(vpos, 1.0); }\n";
    const char* fs = "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    ShaderProgram program = loadShaderProgram(vs, fs, 1);
    ASSERT_GT(program, 0);
    mesh.program = program;
    mesh.textures[1] = 5;
    GLuint vertexBuffer = mesh.vertexBuffer, indexBuffer = mesh.indexBuffer;
    clearLog();

    freeMesh(&mesh);
    EXPECT_EQ(mesh.vertices, nullptr);
    EXPECT_EQ(mesh.indices, nullptr);
    EXPECT_EQ(mesh.vertexCount, 0u);
    EXPECT_EQ(mesh.triangleCount, 0u);
    EXPECT_EQ(mesh.frameCount, 4u);
    for (Texture t : mesh.textures)
        EXPECT_EQ(t, -1);
    EXPECT_EQ(mesh.program, -1);
    EXPECT_FALSE(glIsProgram((GLuint)program));
    EXPECT_FALSE(glIsBuffer(vertexBuffer));
    EXPECT_FALSE(glIsBuffer(indexBuffer));

    // A second release deletes nothing that GL may have handed out again since.
    Mesh other = {};
    ASSERT_NE(loadMesh(&other, "anim.baf"), nullptr);
    // GL may have given the new mesh the buffer names that the first one released. A record that
    // still remembered them would delete the buffers of other here.
    freeMesh(&mesh);
    EXPECT_TRUE(glIsBuffer(other.vertexBuffer));
    animateMesh(&mesh, 1.0f);
    setMeshFrame(&mesh, 1);
    EXPECT_EQ(readLog(), "") << "released meshes are inert, without GL errors";
    freeMesh(&other);
}

namespace {

// A German locale reads and writes decimal commas; mesh text and the log must not.
bool switchToGermanLocale()
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    // Not installed: compile it into the scratch folder (localedef may warn and still succeed).
    if (std::system("mkdir -p locales && localedef -i de_DE -f UTF-8 locales/de_DE.UTF-8 "
                    ">/dev/null 2>&1") == -1)
        return false;
    // LOCPATH has to be set before setlocale looks for the locale again. That second call decides
    // the result, as the exit status of localedef is checked for nothing but a failed start.
    setenv("LOCPATH", "locales", 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

}

TEST(MeshText, SameNumbersUnderGermanLocale)
{
    if (!switchToGermanLocale())
        GTEST_SKIP() << "no de_DE.UTF-8 locale available";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    EXPECT_STREQ(probe, "0,500000") << "the locale is really in force";

    const std::string text = "BOF1 2 0 0 0 0\n0 1.5 -2.25e1 3 0.25 0.125\n1 1e-50 1e39 -1e-40 0 0\n";
    MeshData data;
    clearLog();
    ASSERT_EQ(parseMeshText(&data, text.data(), text.size(), "german.bof"), 1) << readLog();
    expectVec(data.vertices[0].position, 1.5f, -22.5f, -3.0f);
    EXPECT_EQ(data.vertices[0].v, 0.875f);
    // Out of float range as any text reader takes it; subnormals kept.
    EXPECT_EQ(data.vertices[1].position.x, 0.0f);
    EXPECT_EQ(data.vertices[1].position.y, INFINITY);
    EXPECT_EQ(data.vertices[1].position.z, 1e-40f);

    // No triangles: both vertices log a zero-length tangent, with a decimal point.
    Mesh mesh = {};
    // The record is filled by hand and borrows the arrays of data, so they are freed through data
    // and freeMesh is not called.
    mesh.vertexCount = data.vertexCount;
    mesh.frameCount = data.frameCount;
    mesh.vertices = data.vertices;
    mesh.indices = data.indices;
    mesh.program = -1;
    generateMeshTangents(&mesh);
    // The messages were formatted while the German locale was in force, so going back before the
    // comparison hides nothing.
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(readLog(), "Wrong binormal! length of 0.000000\nWrong binormal! length of 0.000000\n");
    std::free(data.vertices);
    std::free(data.indices);
}

// The text ends in the one-digit index 0, so no cut can leave a shorter number that still
// completes the last triangle. Losing just the line feed loses no data and must still parse.
TEST(MeshText, EveryCutOfAFileIsRejected)
{
    // Each prefix sits in a buffer of exactly its size, so a read past it shows under ASan.
    const std::string text =
        "BAF1 3 2 2 0.5 0.5 0.5\n"
        "0 1.25 2 3 0.5 0.5\n1 -4 5e-1 6 1 0\n2 7 8 9 0 1\n"
        "0 1.5 2 3 0.5 0.5\n1 -4 5 6 1 0\n2 7 8 9 0 1\n"
        "0 0 1 2\n1 2 1 0\n";
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
        std::vector<char> prefix(text.begin(), text.begin() + cut);
        MeshData data = {};
        clearLog();
        int ok = parseMeshText(&data, prefix.data(), prefix.size(), "cut.baf");
        // Only the final line feed can go.
        EXPECT_EQ(ok, cut == text.size() - 1 ? 1 : 0) << "cut at " << cut;
        if (ok) {
            std::free(data.vertices);
            std::free(data.indices);
        } else {
            EXPECT_NE(readLog(), "") << "cut at " << cut;
        }
    }
}
