// The production's meshes drawn through the pass-0 PBR program: every mesh faces the way the
// engine culls (outward, the sky inward), and shows up lit. With TANVELO_PREVIEW_DIR set, the
// pictures are written there as PNG files.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "assets/shader.h"
#include "assets/texture.h"
#include "base/math3d.h"
#include "support/gl_context.h"

namespace {

// Draws each case's mesh twice per sampled animation frame into an offscreen target, once without
// its back faces and once without its front faces, and reads colour and depth back. The summed
// depths of the two pictures tell which way the triangles face, and the colours tell whether the
// mesh is lit. A mesh is loaded, scaled and filtered before its first draw, because the fixture
// aims the camera at the triangles that are left, in the current animation frame.
constexpr int SIZE = 384;

struct RenderCase {
    const char* mesh;
    const char* colour;
    const char* normal;
    const char* gma;
    int inward;  // seen from outside, its front faces are the far ones
    float scale; // as the production scales it
    int setting; // 1: only the mesh's setting (sky, studio); 0: all but it
};

const RenderCase RENDER_CASES[] = {
    {"balls.bof", "test_col.tga", "no_nrm.jpg", "test_gma.tga", 0, 1.0f, 0},
    {"Bigman2.bof", "Bigman2_col.jpg", "Bigman2_nrm.jpg", "Bigman2_gma.jpg", 0, 0.5f, 0},
    {"bigman2_cage.bof", "pure_matte.jpg", "no_nrm.jpg", "pure_matte.jpg", 0, 0.5f, 0},
    {"sky_ball.bof", "ennis.tga", "no_nrm.jpg", "pure_matte.jpg", 1, 1.0f, 0},
    {"tv.baf", "tv_col.tga", "no_nrm.jpg", "tv_gma.tga", 0, 0.5f, 0},
    {"thecity.bof", "thecity_col.tga", "no_nrm.jpg", "pure_matte.jpg", 0, 1.0f, 0},
    {"thecity.bof", "thecity_col.tga", "no_nrm.jpg", "pure_matte.jpg", 1, 1.0f, 1},
    {"Casual17_B_0.baf", "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", 0, 5.0f, 0},
    {"Casual17_C_0.baf", "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", 0, 5.0f, 0},
    {"Casual17_D_0.baf", "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", 0, 5.0f, 0},
};

// The meshes' settings carry a surface kind in their texture coordinate (an even number added
// to u): the city's sky dome (10) and the TV's studio (26 and up), which the shaders draw.
bool isSetting(float u)
{
    // Rounds u down to an even number, which drops the coordinate within the texture: 11.3 gives
    // 5.65, then 5, then 10, so it is the sky dome, while 9.9 gives 8 and is not.
    float kind = 2.0f * std::floor(u * 0.5f);
    return kind == 10.0f || kind >= 26.0f;
}

// Keeps the triangles of the setting or all others, in the index buffer drawn.
void keepTriangles(Mesh& mesh, int setting)
{
    std::vector<uint16_t> kept;
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        // The first corner decides for the whole triangle, and its u is read from the first
        // frame's vertices.
        if (isSetting(mesh.vertices[mesh.indices[t * 3]].u) != (setting != 0))
            continue;
        kept.insert(kept.end(), mesh.indices + t * 3, mesh.indices + t * 3 + 3);
    }
    // The kept indices are at most as many as before, so they fit where they came from. draw()
    // takes both its bounding box and its element count from triangleCount, which therefore
    // shrinks with them.
    std::copy(kept.begin(), kept.end(), mesh.indices);
    mesh.triangleCount = uint32_t(kept.size() / 3);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    // glDrawElements reads the GPU's buffer, so changing only the array in memory would leave the
    // old triangles in the picture.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(kept.size() * sizeof(uint16_t)), kept.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

std::string dataPath(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

struct Frame {
    std::vector<unsigned char> colour;
    std::vector<float> depth;
};

class MeshRender : public GlTest {
protected:
    OffscreenTarget target;
    ShaderProgram program = 0;

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(makeOffscreenTarget(target, SIZE, SIZE));
        program = loadShaderProgram(dataPath("PBR.vert").c_str(), dataPath("PBR_light.frag").c_str(), 0);
        ASSERT_GT(program, 0);
    }

    void TearDown() override
    {
        glDeleteProgram(program);
        glCullFace(GL_BACK);
        freeOffscreenTarget(target);
    }

    // Draws the mesh from in front (looking along +z of the file), cull on the given side.
    Frame draw(Mesh& mesh, GLenum culled)
    {
        Vec3 low = mesh.vertices[mesh.indices[0]].position, high = low;
        // Going through the indices leaves the vertices of dropped triangles out of the box. The
        // frames' vertices lie one after another: index 5 in frame 8 of a mesh with 1000 vertices
        // is entry 8005.
        for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i) {
            const Vec3& p = mesh.vertices[size_t(mesh.currentFrame) * mesh.vertexCount + mesh.indices[i]].position;
            low = {std::fmin(low.x, p.x), std::fmin(low.y, p.y), std::fmin(low.z, p.z)};
            high = {std::fmax(high.x, p.x), std::fmax(high.y, p.y), std::fmax(high.z, p.z)};
        }
        Vec3 centre = {(low.x + high.x) * 0.5f, (low.y + high.y) * 0.5f, -(low.z + high.z) * 0.5f};
        // Half the box's diagonal: a box of 6 by 2 by 3 has the diagonal 7 and the radius 3.5.
        float radius = 0.5f * std::sqrt((high.x - low.x) * (high.x - low.x) + (high.y - low.y) * (high.y - low.y) +
                                        (high.z - low.z) * (high.z - low.z));
        Vec3 eye = {centre.x + radius * 0.5f, centre.y + radius * 0.35f, centre.z - radius * 2.0f};
        Mat4 rotation, model, viewRotation, view, projection, modelView;
        makeObjectTransform(rotation, model, Vec3{0, 0, 0}, 0, 0, 0);
        // The angles follow from the eye's offset above, so the two change together: 0.5 aside
        // over 2 back is about 14 degrees, and 0.35 up over 2.06, the horizontal distance, is
        // about 9.6.
        makeViewTransform(viewRotation, view, eye, std::atan2(0.5f, 2.0f), -std::atan2(0.35f, 2.06f), 0);
        // Near and far grow with the radius, so they enclose a mesh of any size: it lies between
        // about 1.09 and 3.09 radii from the eye.
        makePerspective(projection, 55, radius * 0.05f, radius * 6.0f, 1.0f);
        multiplyMatrices(modelView, model, view);

        glUseProgram(program);
        glUniformMatrix4fv(glGetUniformLocation(program, "matM"), 1, GL_FALSE, modelView.m);
        glUniformMatrix4fv(glGetUniformLocation(program, "matMM"), 1, GL_FALSE, model.m);
        glUniformMatrix4fv(glGetUniformLocation(program, "matP"), 1, GL_FALSE, projection.m);
        for (int slot = 1; slot <= 3; ++slot) {
            glActiveTexture(GL_TEXTURE0 + slot);
            glBindTexture(GL_TEXTURE_2D, mesh.textures[slot]);
            glUniform1i(glGetUniformLocation(program, ("tex" + std::to_string(slot)).c_str()), slot);
        }
        glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
        for (int a = 0; a < mesh.attributeCount; ++a) {
            glEnableVertexAttribArray(mesh.attributeIndex[a]);
            glVertexAttribPointer(mesh.attributeIndex[a], mesh.attributeSize[a], GL_FLOAT, GL_FALSE, MESH_VERTEX_STRIDE,
                                  (const void*)(intptr_t)mesh.attributeOffset[a]);
        }
        // The background has to be black, since the test counts lit pixels over the whole picture.
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glCullFace(culled);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDrawElements(GL_TRIANGLES, GLsizei(mesh.triangleCount * 3), GL_UNSIGNED_SHORT, nullptr);
        Frame frame;
        frame.colour.resize(SIZE * SIZE * 4);
        frame.depth.resize(SIZE * SIZE);
        glReadPixels(0, 0, SIZE, SIZE, GL_RGBA, GL_UNSIGNED_BYTE, frame.colour.data());
        glReadPixels(0, 0, SIZE, SIZE, GL_DEPTH_COMPONENT, GL_FLOAT, frame.depth.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return frame;
    }
};

void savePreview(const std::string& name, const Frame& frame)
{
    const char* dir = std::getenv("TANVELO_PREVIEW_DIR");
    if (!dir)
        return;
    // GL's rows run from the bottom up and PNG's from the top down, so row 0 of the file is row
    // 383 of the frame.
    std::vector<unsigned char> flipped(frame.colour.size());
    for (int y = 0; y < SIZE; ++y)
        std::copy_n(&frame.colour[size_t(SIZE - 1 - y) * SIZE * 4], SIZE * 4, &flipped[size_t(y) * SIZE * 4]);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = SIZE;
    png.height = SIZE;
    png.format = PNG_FORMAT_RGBA;
    png_image_write_to_file(&png, (std::string(dir) + "/" + name + ".png").c_str(), 0, flipped.data(), 0, nullptr);
}

} // namespace

TEST_F(MeshRender, MeshesFaceTheCulledWayAndShowLit)
{
    for (const RenderCase& c : RENDER_CASES) {
        SCOPED_TRACE(c.mesh);
        Mesh mesh{};
        ASSERT_NE(loadMesh(&mesh, dataPath(c.mesh).c_str()), nullptr);
        if (c.scale != 1.0f)
            scaleMesh(&mesh, c.scale);
        // Made before the filter, so the tangents come from the whole mesh whichever part is
        // drawn.
        generateMeshTangents(&mesh);
        keepTriangles(mesh, c.setting);
        // draw() starts from the first index, so a case that keeps no triangle has to stop here.
        ASSERT_GT(mesh.triangleCount, 0u);
        const char* maps[3] = {c.colour, c.normal, c.gma};
        for (int slot = 1; slot <= 3; ++slot)
            loadTexture(&mesh.textures[slot], dataPath(maps[slot - 1]).c_str());

        // Samples four poses of an animated mesh: 32 frames give 0, 8, 16 and 24, while a still
        // mesh gives only 0. An animated mesh needs at least four frames for the step to be above
        // 0.
        for (uint32_t f = 0; f<mesh.frameCount; f += mesh.frameCount> 1 ? mesh.frameCount / 4 : 1) {
            setMeshFrame(&mesh, int(f));
            Frame front = draw(mesh, GL_BACK), back = draw(mesh, GL_FRONT);
            double frontDepth = 0, backDepth = 0;
            size_t covered = 0, lit = 0;
            for (size_t i = 0; i < front.depth.size(); ++i) {
                // Where neither picture draws anything, both sums grow by the same cleared depth.
                // With back faces culled an outward mesh shows its near side, with front faces
                // culled its far side, so the first sum is the smaller; for an inward mesh it is
                // the larger.
                frontDepth += front.depth[i];
                backDepth += back.depth[i];
                covered += front.depth[i] < 1.0f;
                // The comparison adds 0 or 1: a pixel of 10, 10, 10 is not lit, one of 11, 10, 10
                // is.
                lit += front.colour[i * 4] + front.colour[i * 4 + 1] + front.colour[i * 4 + 2] > 30;
            }
            if (c.inward)
                EXPECT_GT(frontDepth, backDepth) << "frame " << f;
            else
                EXPECT_LT(frontDepth, backDepth) << "frame " << f;
            EXPECT_GT(covered, size_t(SIZE * SIZE / 50)) << "frame " << f;
            // Metal shows little without reflections in this pass; something must be lit.
            EXPECT_GT(lit, covered / 8) << "frame " << f;
            // The suffix keeps the city's two cases in separate files, thecity.bof_0.png and
            // thecity.bof_setting_0.png.
            savePreview(std::string(c.mesh) + (c.setting ? "_setting_" : "_") + std::to_string(f), front);
        }
        for (int slot = 1; slot <= 3; ++slot)
            freeTexture(&mesh.textures[slot]);
        mesh.program = -1;
        freeMesh(&mesh);
    }
}
