// Which files a row reads, in which order: the one answer the table walk and the read-ahead
// worker both go by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_row.h"
#include "assets/mesh.h"
#include "support/gl_context.h"

namespace {

// Does nothing; a row that carries it is expected to list its single file under kind 0, and no
// file once the spec holds two names.
void customLoader(void*, const char*) {}

const DemoDescriptor DATA_DESCRIPTOR = {"./data/", nullptr, nullptr, nullptr, {}, 0.0f, 0, nullptr};

} // namespace

// A mesh row lists its texture before its mesh, although the spec names them the other way round,
// so spec order is not read order.
TEST(AssetRowFiles, EachKindListsItsFilesInTheLoadersOrder)
{
    currentDescriptor = &DATA_DESCRIPTOR;
    ShaderProgram shader = 0;
    Texture texture = 0;
    Mesh mesh{};
    int custom = 0;
    // Already one byte too many for a path buffer once the terminator is counted, even with no
    // directory in front.
    const std::string tooLong(DATA_PATH_SIZE, 'x');
    // The first name fits, yet the row must report no files: one name that is too long empties the
    // whole list.
    const std::string meshTooLong = "m.bof|" + tooLong;
    const std::string justTooLongForTheDir(DATA_PATH_SIZE - 7, 'y'); // fits the buffer, not with "./data/"
    struct Case {
        AssetEntry entry;
        std::vector<std::string> paths;
        std::vector<int> kinds;
        // Null asks only that the log mention "path too long"; any other value, the empty string
        // included, must match the whole log.
        const char* logged;
    } cases[] = {
        {shaderAsset(&shader, "v.vs|f.fs"), {"./data/v.vs", "./data/f.fs"}, {ASSET_SHADERS, ASSET_SHADERS}, ""},
        {shaderAsset(&shader, "v.vs"), {}, {}, "shader row needs a vertex and a fragment file: <v.vs>\n"},
        {meshAsset(&mesh, "m.bof|t.tga"), {"./data/t.tga", "./data/m.bof"}, {ASSET_TEXTURES, ASSET_MESHES}, ""},
        {meshAsset(&mesh, "m.baf"), {"./data/m.baf"}, {ASSET_MESHES}, ""},
        {textureAsset(&texture, "t.jpg"), {"./data/t.jpg"}, {ASSET_TEXTURES}, ""},
        {textureAsset(&texture, "a.tga|b.tga"), {}, {}, ""},
        {AssetEntry{&custom, "c.txt", nullptr, customLoader, nullptr}, {"./data/c.txt"}, {0}, ""},
        {AssetEntry{&custom, "c|d", nullptr, customLoader, nullptr}, {}, {}, ""},
        {textureAsset(&texture, tooLong.c_str()), {}, {}, nullptr},
        {meshAsset(&mesh, meshTooLong.c_str()), {}, {}, nullptr},
        {textureAsset(&texture, justTooLongForTheDir.c_str()), {}, {}, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.entry.spec);
        clearLog();
        AssetRowFiles files;
        int count = assetRowFiles(&c.entry, &files);
        // Ends the test on a wrong count, since the loop below indexes the expected paths and
        // kinds by it.
        ASSERT_EQ(count, (int)c.paths.size());
        ASSERT_EQ(files.count, count);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(files.paths[i], c.paths[i]);
            EXPECT_EQ(files.kinds[i], c.kinds[i]);
        }
        if (c.logged)
            EXPECT_EQ(readLog(), c.logged);
        else
            EXPECT_NE(readLog().find("path too long"), std::string::npos) << readLog();
    }
}
