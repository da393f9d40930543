// The generated data directory: every file the asset table names is there and loads.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <vector>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "assets/asset_loader.h"
#include "assets/descriptor.h"
#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "assets/shader.h"
#include "assets/texture.h"
#include "support/gl_context.h"

namespace {

// The production's own asset table, row by row.
std::vector<const AssetEntry*> assetRows()
{
    // The table ends at a row whose target is null, which is not part of the result.
    std::vector<const AssetEntry*> rows;
    for (const AssetEntry* row = assetTable; row->target; ++row)
        rows.push_back(row);
    return rows;
}

std::string dataPath(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

bool isShaderRow(const AssetEntry* row)
{
    // Builds a throwaway shader row and compares the loaders, so a shader is known by how it is
    // loaded and not by its file names.
    return row->loader == shaderAsset(nullptr, "").loader;
}

} // namespace

TEST(ProductionData, EveryAssetFileIsPresent)
{
    // The exact count makes an added or lost row show up here; it changes together with the asset
    // table.
    ASSERT_EQ(assetRows().size(), 43u);
    for (const AssetEntry* row : assetRows()) {
        std::string spec = row->spec;
        // A spec is one file name or two joined by a bar. Without a bar, find gives npos, so the
        // first substr takes the whole spec and the second name is empty.
        size_t bar = spec.find('|');
        for (const std::string& name :
             {spec.substr(0, bar), bar == std::string::npos ? std::string() : spec.substr(bar + 1)}) {
            // An empty name would lead to the data directory itself, which exists, and the check
            // would say nothing about a file.
            if (name.empty())
                continue;
            struct stat st;
            EXPECT_EQ(stat(dataPath(name).c_str(), &st), 0) << name << " is missing";
            EXPECT_GT(st.st_size, 0) << name;
        }
    }
}

TEST(ProductionData, FitsInFortyMegabytes)
{
    uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TEST_DATA_DIR))
        total += entry.file_size();
    // Decimal megabytes: the sum has to stay under 40,000,000 bytes.
    EXPECT_LT(total, 40u * 1000 * 1000);
}

TEST(ProductionData, SomeShaderShipsScrambled)
{
    int scrambled = 0;
    for (const AssetEntry* row : assetRows()) {
        if (!isShaderRow(row))
            continue;
        std::string spec = row->spec;
        size_t bar = spec.find('|');
        for (const std::string& name : {spec.substr(0, bar), spec.substr(bar + 1)}) {
            std::string bytes = readWholeFile(dataPath(name));
            // The limit itself is already too long: a file of exactly SHADER_SOURCE_SIZE bytes
            // fails.
            EXPECT_LT(bytes.size(), SHADER_SOURCE_SIZE) << name << " would be cut by the engine";
            // The cast matters where char is signed: a byte above 127 would turn negative and not
            // match a marker of the same value.
            if (!bytes.empty() && (unsigned char)bytes[0] == SHADER_SCRAMBLE_MARKER)
                ++scrambled;
        }
    }
    // One is enough, and the compile test below then loads a scrambled file too, as it goes
    // through the same rows.
    EXPECT_GT(scrambled, 0);
}

class ProductionShaders : public GlTest {};

TEST_F(ProductionShaders, EveryPairCompilesAndLinks)
{
    for (const AssetEntry* row : assetRows()) {
        if (!isShaderRow(row))
            continue;
        std::string spec = row->spec;
        size_t bar = spec.find('|');
        std::string vertex = dataPath(spec.substr(0, bar));
        std::string fragment = dataPath(spec.substr(bar + 1));
        // Emptied for each pair, so that the log searched below holds only this pair's messages.
        clearLog();
        ShaderProgram program = loadShaderProgram(vertex.c_str(), fragment.c_str(), 0);
        EXPECT_GT(program, 0) << spec << "\n" << readLog();
        // Stays 0, which is GL_FALSE, when loading failed, so the link check fails as well without
        // asking GL about an invalid program.
        GLint linked = 0;
        if (program > 0)
            glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << spec << "\n" << readLog();
        EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << spec << "\n" << readLog();
        if (program > 0)
            glDeleteProgram(program);
    }
}

namespace {

// Every mesh file with what the production does to it after loading (the data processing
// step), so that the test sees the same tangent warnings the demo would log.
struct MeshCase {
    const char* file;
    unsigned frames;
    float scale;   // 0: not scaled
    int weldFirst; // weld before scaling (big man) or after (dancers)
    int weld;
    int tangents;
};

const MeshCase MESH_CASES[] = {
    {"balls.bof", 1, 0.0f, 1, 1, 1},         {"Bigman2.bof", 1, 0.5f, 1, 1, 1},
    {"bigman2_cage.bof", 1, 0.5f, 0, 0, 0},  {"sky_ball.bof", 1, 0.0f, 1, 1, 1},
    {"tv.baf", 16, 0.5f, 0, 0, 1},           {"thecity.bof", 1, 1.0f, 0, 0, 1},
    {"Casual17_B_0.baf", 32, 5.0f, 0, 1, 1}, {"Casual17_C_0.baf", 32, 5.0f, 0, 1, 1},
    {"Casual17_D_0.baf", 32, 5.0f, 0, 1, 1},
};

} // namespace

class ProductionMeshes : public GlTest {};

TEST_F(ProductionMeshes, LoadAndProcessWithoutWarnings)
{
    for (const MeshCase& c : MESH_CASES) {
        SCOPED_TRACE(c.file);
        clearLog();
        Mesh mesh{};
        ASSERT_NE(loadMesh(&mesh, dataPath(c.file).c_str()), nullptr) << readLog();
        EXPECT_EQ(mesh.frameCount, c.frames);
        EXPECT_LE(mesh.vertexCount, MESH_MAX_VERTICES);
        EXPECT_GT(mesh.triangleCount, 0u);
        // Indices count within one frame, so the limit is vertexCount even where the array holds
        // 16 or 32 frames of vertices.
        for (uint32_t i = 0; i < mesh.triangleCount * 3; ++i)
            ASSERT_LT(mesh.indices[i], mesh.vertexCount);
        if (c.weld && c.weldFirst)
            weldMeshNormals(&mesh, 0.01f);
        if (c.scale != 0.0f)
            scaleMesh(&mesh, c.scale);
        // The dancers are welded at five times their file's size, the big man before he is halved.
        // The same 0.01 thus meets coordinates of different scale, and swapping the steps could
        // change the normals.
        if (c.weld && !c.weldFirst)
            weldMeshNormals(&mesh, 0.01f);
        if (c.tangents)
            generateMeshTangents(&mesh);
        // Every vertex is used by a triangle of some area: no zero normals.
        for (uint32_t v = 0; v < mesh.vertexCount * mesh.frameCount; ++v) {
            // Compares the squared length, in every frame: a unit normal gives 1 and a zero one 0,
            // so lengths above about 0.71 pass.
            const Vec3& n = mesh.vertices[v].normal;
            ASSERT_GT(n.x * n.x + n.y * n.y + n.z * n.z, 0.5f) << "vertex " << v;
        }
        std::string log = readLog();
        EXPECT_EQ(log.find("Wrong binormal!"), std::string::npos) << log.substr(0, 400);
        EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
        freeMesh(&mesh);
    }
}

class ProductionTextures : public GlTest {};

TEST_F(ProductionTextures, EveryTextureLoads)
{
    for (const AssetEntry* row : assetRows()) {
        std::string spec = row->spec;
        size_t bar = spec.find('|');
        // Of two names the second is tested as the image. A shader row yields its fragment file
        // here, which the extension check then skips.
        std::string name = bar == std::string::npos ? spec : spec.substr(bar + 1);
        if (name.find(".jpg") == std::string::npos && name.find(".tga") == std::string::npos)
            continue;
        SCOPED_TRACE(name);
        clearLog();
        Texture texture = -1;
        EXPECT_GT(loadTexture(&texture, dataPath(name).c_str()), 0);
        std::string log = readLog();
        // The log is searched besides the result, so a load that returns a texture but logs a
        // missing file still fails.
        EXPECT_EQ(log.find("Can't find"), std::string::npos) << log;
        EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
        freeTexture(&texture);
    }
}

// The PBR shaders take a colour map's alpha as light of its own: the sky and the lit windows
// glow, while the maps that must not glow are stored without alpha.
TEST(ProductionData, GlowLivesInTheColourMapsAlpha)
{
    struct AlphaCase {
        const char* file;
        int glows;
    };
    const AlphaCase cases[] = {
        {"ennis.tga", 1},    {"thecity_col.tga", 1}, {"tv_col.tga", 1},       {"Casual17_col.tga", 1},
        {"test_col.tga", 0}, {"tv_gma.tga", 0},      {"Casual17_nrm.tga", 0}, {"Casual17_gma.tga", 0},
    };
    for (const AlphaCase& c : cases) {
        TextureImage image{};
        ASSERT_EQ(decodeTgaImage(dataPath(c.file).c_str(), &image, 0, 8192), 1) << c.file;
        size_t lit = 0, count = size_t(image.width) * image.height;
        // Alpha is the fourth byte of a pixel; 129 counts and 128 does not. One such pixel is
        // enough for a map that glows, and one is too many for a map that must not.
        for (size_t i = 0; i < count; ++i)
            lit += image.pixels[i * 4 + 3] > 128;
        std::free(image.pixels);
        if (c.glows)
            EXPECT_GT(lit, 0u) << c.file;
        else
            EXPECT_EQ(lit, 0u) << c.file;
    }
}
