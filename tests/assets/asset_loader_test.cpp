// The asset table walk on tables of the tests' own and on the production's table, with data
// files made here: log lines, masks and callbacks, the progress bar, path limits, unloading.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <jpeglib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/threads.h"
#include "app/startup.h"
#include "app/window.h"
#include "assets/asset_loader.h"
#include "assets/asset_prefetch.h"
#include "assets/mesh.h"
#include "demo/asset_table.h"
#include "post/compositor.h"
#include "render/camera.h"
#include "support/gl_context.h"
#include "support/production_specs.h"

namespace {

//----------------------------------------------------------------------------------
// Data files
//----------------------------------------------------------------------------------
void writeText(const std::string& path, const std::string& text)
{
    // Binary mode matters because writeTga sends its bytes through here as well.
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper alone; the test that called it runs on and is
    // marked as failed.
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

void writeTga(const std::string& path)
{
    unsigned char header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0};
    // Built with an explicit length, because the header is full of zero bytes and a plain C string
    // would end at the first of them.
    std::string bytes((const char*)header, sizeof header);
    bytes.append(12, (char)0x80);
    writeText(path, bytes);
}

void writeJpeg(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error, so a broken writer cannot go
    // unnoticed.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = 8;
    info.image_height = 8;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // jpeg_set_defaults picks its settings by in_color_space, so that field has to be filled in
    // first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    // One row of 8 pixels with 3 bytes each; the loop writes the same grey row for all 8 lines.
    unsigned char row[8 * 3];
    std::memset(row, 200, sizeof row);
    // jpeg_write_scanlines advances next_scanline itself, so the loop needs no counter of its own.
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what is still buffered and the end of the picture, so it must come before fclose.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(f);
}

// 4 vertices and 2 triangles: four numbered vertex lines, then two index lines. The tests
// recognise a loaded mesh by a triangleCount of 2, so a change here has to be followed there.
const char* QUAD_BOF = "BOF1 4 2 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n3 1 -1 0 1 0\n0 0 1 2\n1 2 3 0\n";
// The animated counterpart: 3 vertices, 1 triangle and 2 frames, so two blocks of three vertex
// lines come before the single triangle. The two frames show up as frameCount 2 in the test of the
// production's table.
const char* QUAD_BAF =
    "BAF1 3 1 2 0 0 0\n0 0 0 0 0 0\n1 0 1 0 0 1\n2 1 1 0 1 1\n0 0 0 0 0 0\n1 0 2 0 0 1\n2 2 2 0 1 1\n0 0 1 2\n";
const char* VERTEX_SOURCE =
    "attribute vec3 vpos;\nuniform mat4 matM, matP;\nvoid main() { gl_Position = matP * matM * vec4(vpos, 1.0); }\n";
const char* FRAGMENT_SOURCE = "void main() { gl_FragColor = vec4(1.0); }\n";

// Any file the tables name, by extension.
void writeDataFile(const std::string& name)
{
    // Relative to the working directory, and the same folder that TEST_DESCRIPTOR names as
    // "./data/". The fixture's SetUp creates it, so this works inside its tests.
    std::string path = "data/" + name;
    // Takes what follows the last dot: "nrm.jpg" gives "jpg". Without a dot rfind returns npos,
    // npos + 1 is 0 and the whole name is compared; it then falls through to the fragment source,
    // as .fs and .frag do. The comparison respects case.
    std::string extension = name.substr(name.rfind('.') + 1);
    if (extension == "tga")
        writeTga(path);
    else if (extension == "jpg")
        writeJpeg(path);
    else if (extension == "bof")
        writeText(path, QUAD_BOF);
    else if (extension == "baf")
        writeText(path, QUAD_BAF);
    else if (extension == "vs" || extension == "vert")
        writeText(path, VERTEX_SOURCE);
    else
        writeText(path, FRAGMENT_SOURCE);
}

//----------------------------------------------------------------------------------
// Fixture: a descriptor of the test's own, counting its two callbacks
//----------------------------------------------------------------------------------
int processCalls = 0;
// The descriptor holds plain function pointers, which cannot carry a fixture along, so both
// counters are globals that SetUp zeroes.
int releaseCalls = 0;
void countProcess()
{
    ++processCalls;
}
void countRelease()
{
    ++releaseCalls;
}

// Read by the loader through currentDescriptor: the folder put in front of each path, then the
// callbacks run after a load and at an unload. The null and zero fields are not needed by these
// tests.
const DemoDescriptor TEST_DESCRIPTOR = {"./data/", nullptr, countProcess, countRelease, {}, 0.0f, 0, nullptr};

const char* const SEPARATOR = " --------------------------------------------------\n";

// Points the globals the loader works with at the tests' own window, camera and descriptor, and
// puts window and camera back afterwards. Each test sets currentAssetTable itself, usually to a
// local array, so that pointer is stale once the test has returned.
class AssetLoader : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // The result is ignored since the folder normally exists from an earlier test. Creating it
        // each time also repairs the test that deletes it.
        mkdir("data", 0755);
        savedWindow = demoWindow;
        demoWindow = ensureGlContext();
        // The hook that draws the bar during a load. TearDown takes it out again, so loads
        // elsewhere draw nothing through it.
        assetProgress = drawLoadingProgress;
        currentDescriptor = &TEST_DESCRIPTOR;
        savedCamera = currentCamera;
        currentCamera = &mainCamera;
        mainCamera.aspect = 0.5625f; // 16:9: the letterbox draws no bars
        mainCamera.dirty = 1;
        processCalls = 0;
        releaseCalls = 0;
        // Comes last, so whatever the set-up logged is gone; several tests compare the log from
        // its first character or as a whole.
        clearLog();
    }
    void TearDown() override
    {
        demoWindow = savedWindow;
        currentCamera = savedCamera;
        assetProgress = nullptr;
    }

    static std::vector<std::string> loadingLines(const std::string& log)
    {
        // Collects the specs in the order they were logged. "loading <" is 9 characters long, so
        // for "loading <t.tga>" the text starts at at + 9 and runs up to the closing bracket. The
        // final "loading complete!" has no bracket and is not picked up.
        std::vector<std::string> specs;
        for (size_t at = log.find("loading <"); at != std::string::npos; at = log.find("loading <", at + 1)) {
            size_t end = log.find(">\n", at);
            specs.push_back(log.substr(at + 9, end - at - 9));
        }
        return specs;
    }
    // Texture is signed and uses 0 and -1 for none, so the sign is tested first; cast to GLuint,
    // -1 would become a huge name.
    static bool isTexture(Texture t) { return t > 0 && glIsTexture((GLuint)t); }

    GLFWwindow* savedWindow = nullptr;
    Camera* savedCamera = nullptr;
};

//----------------------------------------------------------------------------------
// splitAssetSpec
//----------------------------------------------------------------------------------
TEST(AssetSpec, SplitsAtTheFirstBar)
{
    // The longest part that fits: its terminator takes the last byte of the buffer. tooLong is one
    // character more.
    const std::string longest(DATA_PATH_SIZE - 1, 'n');
    const std::string tooLong(DATA_PATH_SIZE, 'n');
    struct Case {
        std::string spec;
        // 1 when a bar was found, 0 without one, -1 when a part does not fit. After -1 both
        // buffers are expected empty, even if one of the parts would have fitted.
        int result;
        std::string first, second;
    } cases[] = {
        {"PBR.vert|PBR_light.frag", 1, "PBR.vert", "PBR_light.frag"},
        {"balls.bof", 0, "balls.bof", ""},
        {"a|b|c", 1, "a", "b|c"},
        {"|x", 1, "", "x"},
        {"x|", 1, "x", ""},
        {"", 0, "", ""},
        {longest, 0, longest, ""},
        {longest + "|" + longest, 1, longest, longest},
        {tooLong, -1, "", ""},
        {"a|" + tooLong, -1, "", ""},
        {tooLong + "|a", -1, "", ""},
    };
    for (const Case& c : cases) {
        // Left over as if from an earlier row: a spec without a bar must empty the second buffer,
        // or the row would seem to have a second file.
        std::strcpy(assetPathSecond, "stale");
        AssetEntry entry{nullptr, c.spec.c_str(), nullptr, nullptr, nullptr};
        EXPECT_EQ(splitAssetSpec(&entry), c.result) << c.spec;
        EXPECT_EQ(std::string(assetPathFirst), c.first) << c.spec;
        EXPECT_EQ(std::string(assetPathSecond), c.second) << c.spec;
    }
}

TEST(AssetSpec, KindsComeFromTheLoader)
{
    Texture texture = 0;
    ShaderProgram shader = 0;
    Mesh mesh{};
    // The last row has the same target and spec as the texture row but no load function. It comes
    // out as kind 0, which shows that neither of those two decides the kind.
    AssetEntry rows[] = {shaderAsset(&shader, "a|b"), meshAsset(&mesh, "m"), textureAsset(&texture, "t"),
                         AssetEntry{&texture, "t", nullptr, nullptr, nullptr}};
    EXPECT_EQ(assetKind(&rows[0]), ASSET_SHADERS);
    EXPECT_EQ(assetKind(&rows[1]), ASSET_MESHES);
    EXPECT_EQ(assetKind(&rows[2]), ASSET_TEXTURES);
    EXPECT_EQ(assetKind(&rows[3]), 0);
}

//----------------------------------------------------------------------------------
// Tables of the tests' own
//----------------------------------------------------------------------------------
TEST_F(AssetLoader, MasksSelectRowsAndTheTwoCallbacks)
{
    for (const char* name : {"t.tga", "v.vs", "f.fs", "m.bof"})
        writeDataFile(name);
    struct Case {
        int mask;
        std::vector<std::string> loaded;
        // Expected count for each of the two callbacks. They are left out for shaders alone and
        // for textures alone, and run once for meshes, for shaders with textures, for ASSET_ALL
        // and for 0.
        int callbacks;
    } cases[] = {
        {0, {"t.tga", "v.vs|f.fs", "m.bof", "t.tga"}, 1},
        {ASSET_ALL, {"t.tga", "v.vs|f.fs", "m.bof", "t.tga"}, 1},
        {ASSET_SHADERS, {"v.vs|f.fs"}, 0},
        {ASSET_MESHES, {"m.bof"}, 1},
        {ASSET_TEXTURES, {"t.tga", "t.tga"}, 0},
        {ASSET_SHADERS | ASSET_TEXTURES, {"t.tga", "v.vs|f.fs", "t.tga"}, 1},
    };
    for (const Case& c : cases) {
        Texture texture = 0;
        ShaderProgram shader = 0;
        Mesh mesh{};
        // The order carries meaning. The shader row precedes the mesh row, which reads the program
        // through its param when it runs. The row for textures[1] follows the mesh row, since
        // loading a mesh sets its slots to -1 and would lose the texture. The empty entry ends the
        // walk.
        AssetEntry table[] = {textureAsset(&texture, "t.tga"), shaderAsset(&shader, "v.vs|f.fs"),
                              meshAsset(&mesh, "m.bof", &shader), textureAsset(&mesh.textures[1], "t.tga"),
                              AssetEntry{}};
        currentAssetTable = table;
        processCalls = releaseCalls = 0;
        clearLog();

        loadAssets(c.mask);

        std::string log = readLog();
        EXPECT_EQ(loadingLines(log), c.loaded) << "mask " << c.mask;
        EXPECT_EQ(processCalls, c.callbacks) << "mask " << c.mask;
        // What the log must end with. The line about data processing appears just when the
        // callback ran.
        std::string tail =
            std::string("loading complete!\n") + (c.callbacks ? "data processing complete!\n" : "") + SEPARATOR;
        ASSERT_GE(log.size(), tail.size());
        EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << "mask " << c.mask;
        // Mask 0 selects all rows although it has no bit set, so testing the bit alone would give
        // the wrong expectation for the first case.
        bool shaders = c.mask == 0 || (c.mask & ASSET_SHADERS);
        bool meshes = c.mask == 0 || (c.mask & ASSET_MESHES);
        bool textures = c.mask == 0 || (c.mask & ASSET_TEXTURES);
        EXPECT_EQ(shader > 0, shaders) << "mask " << c.mask;
        EXPECT_EQ(mesh.triangleCount == 2u, meshes) << "mask " << c.mask;
        EXPECT_EQ(isTexture(texture), textures) << "mask " << c.mask;
        if (meshes) {
            EXPECT_EQ(mesh.program, shader) << "param read when the mesh row runs";
        }

        // The name is kept aside because unloading may overwrite the variable, while the question
        // to GL is whether this very texture is gone.
        Texture loaded = texture;
        unloadAssets(c.mask);
        EXPECT_EQ(releaseCalls, c.callbacks) << "mask " << c.mask;
        if (textures) {
            EXPECT_FALSE(glIsTexture((GLuint)loaded)) << "mask " << c.mask;
        }
        if (shaders) {
            EXPECT_EQ(shader, -1) << "mask " << c.mask;
        }
        if (meshes) {
            EXPECT_EQ(mesh.vertices, nullptr) << "mask " << c.mask;
        }
        // Rows the mask left out are still loaded: release them for the next case.
        unloadAssets(0);
    }
}

TEST_F(AssetLoader, EmptyTableStillProcesses)
{
    // The terminator is the first row, so the walk ends at once; the closing log lines and both
    // callbacks must come all the same.
    AssetEntry table[] = {AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);
    EXPECT_EQ(readLog(), std::string("loading complete!\ndata processing complete!\n") + SEPARATOR);
    EXPECT_EQ(processCalls, 1);
    unloadAssets(ASSET_ALL);
    EXPECT_EQ(releaseCalls, 1);
}

TEST_F(AssetLoader, ReloadReplacesTheSelectedRowsOnly)
{
    for (const char* name : {"t.tga", "v.vs", "f.fs"})
        writeDataFile(name);
    Texture texture = 0;
    ShaderProgram shader = 0;
    AssetEntry table[] = {textureAsset(&texture, "t.tga"), shaderAsset(&shader, "v.vs|f.fs"), AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);
    // Kept to show that a texture existed before the reload. It is not compared with the new name,
    // because GL may hand out a freed name again.
    Texture before = texture;
    ShaderProgram program = shader;
    ASSERT_TRUE(isTexture(before));
    processCalls = releaseCalls = 0;
    clearLog();

    reloadAssets(ASSET_TEXTURES);

    EXPECT_EQ(loadingLines(readLog()), std::vector<std::string>{"t.tga"});
    EXPECT_TRUE(isTexture(texture));
    // The shader row was not selected, so its variable must be unchanged and the program behind it
    // still alive.
    EXPECT_EQ(shader, program);
    EXPECT_TRUE(glIsProgram((GLuint)program));
    EXPECT_EQ(processCalls + releaseCalls, 0) << "a texture reload repeats neither step";
    unloadAssets(ASSET_ALL);
    EXPECT_FALSE(glIsTexture((GLuint)texture));
}

// Live GL objects of one kind among the first names GL hands out.
int liveObjects(GLboolean (*isObject)(GLuint))
{
    int live = 0;
    // Starts at 1 because name 0 never belongs to an object. The scan is a plain count and relies
    // on the driver giving out small names, so objects with names from 4096 up would be missed.
    for (GLuint name = 1; name < 4096; ++name)
        live += isObject(name) ? 1 : 0;
    return live;
}

TEST_F(AssetLoader, ReloadingEverythingLeavesAsManyGlObjectsAsBefore)
{
    // The production's shape: a mesh row with its own texture, texture rows that fill the
    // mesh's other slots, a shader row used as the mesh's program.
    for (const char* name : {"m.bof", "t.tga", "col.tga", "nrm.jpg", "v.vs", "f.fs"})
        writeDataFile(name);
    ShaderProgram shader = 0;
    Mesh mesh{};
    Texture picture = 0;
    AssetEntry table[] = {shaderAsset(&shader, "v.vs|f.fs"),
                          meshAsset(&mesh, "m.bof|t.tga", &shader),
                          textureAsset(&mesh.textures[1], "col.tga"),
                          textureAsset(&mesh.textures[2], "nrm.jpg"),
                          textureAsset(&mesh.textures[3], "col.tga"),
                          textureAsset(&picture, "t.tga"),
                          AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);
    // GLEW makes glIsBuffer and glIsProgram macros around loaded function pointers. A lambda
    // without captures turns into the plain function pointer that liveObjects takes, whatever
    // calling convention GL uses.
    auto isTextureName = [](GLuint name) { return glIsTexture(name); };
    auto isBufferName = [](GLuint name) { return glIsBuffer(name); };
    auto isProgramName = [](GLuint name) { return glIsProgram(name); };
    // The baseline is counted after the first load. It includes objects made by others, such as
    // the shared test context, so just differences from it mean anything.
    const int textures = liveObjects(isTextureName);
    const int buffers = liveObjects(isBufferName);
    const int programs = liveObjects(isProgramName);
    // One object lost per reload would raise the count in each round. Repeating it also covers a
    // reload that starts from the state a reload left.
    for (int round = 0; round < 3; ++round) {
        reloadAssets(ASSET_ALL);
        EXPECT_EQ(liveObjects(isTextureName), textures) << "round " << round;
        EXPECT_EQ(liveObjects(isBufferName), buffers) << "round " << round;
        EXPECT_EQ(liveObjects(isProgramName), programs) << "round " << round;
    }
    // The reload empties the slots together with the mesh, so the texture rows behind the mesh row
    // have to fill 1 to 3 again; slot 0 comes from the mesh row's own second part.
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(isTexture(mesh.textures[slot])) << "slot " << slot << " is filled again";
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << readLog();

    // Unloaded, the rows leave nothing behind.
    unloadAssets(ASSET_ALL);
    // Five textures from three files: t.tga for slot 0, col.tga, nrm.jpg, col.tga once more and
    // t.tga for picture. A file named in two rows is thus loaded twice. The buffers below are the
    // two of the single mesh.
    EXPECT_EQ(liveObjects(isTextureName), textures - 5);
    EXPECT_EQ(liveObjects(isBufferName), buffers - 2);
}

TEST_F(AssetLoader, MeshRowWithTexturePartLoadsTheTextureFirstIntoSlotZero)
{
    writeDataFile("m.bof");
    writeDataFile("t.tga");
    Mesh present{}, missingMesh{}, missingTexture{};
    missingMesh.textures[0] = 99999; // untouched record when its mesh file is missing
    // Four combinations: both files there, mesh missing, texture missing, both missing.
    // missingMesh is the target of two rows, and its 99999 must survive both.
    AssetEntry table[] = {meshAsset(&present, "m.bof|t.tga"), meshAsset(&missingMesh, "gone.bof|t.tga"),
                          meshAsset(&missingTexture, "m.bof|gone.TGA"), meshAsset(&missingMesh, "nix.bof|nix.jpg"),
                          AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);

    std::string log = readLog();
    EXPECT_EQ(loadingLines(log),
              (std::vector<std::string>{"m.bof|t.tga", "gone.bof|t.tga", "m.bof|gone.TGA", "nix.bof|nix.jpg"}));
    // The searches below start from this row's own line, since the rows before it log similar
    // messages that would otherwise be found first.
    size_t row = log.find("loading <nix.bof|nix.jpg>\n");
    size_t texture = log.find("Can't find file <./data/nix.jpg>\n", row);
    size_t mesh = log.find("file <./data/nix.bof> not found", row);
    ASSERT_NE(texture, std::string::npos) << log;
    ASSERT_NE(mesh, std::string::npos) << log;
    EXPECT_LT(texture, mesh) << "the texture part loads before the mesh";
    EXPECT_NE(log.find("Can't find file <./data/gone.TGA>\n"), std::string::npos);

    EXPECT_EQ(present.triangleCount, 2u);
    // Saved now because freeMesh sets the slot to -1; afterwards the record could no longer say
    // which texture to ask GL about.
    Texture slotZero = present.textures[0];
    EXPECT_TRUE(isTexture(slotZero));
    for (int slot = 1; slot < 5; ++slot)
        EXPECT_EQ(present.textures[slot], -1) << slot;
    EXPECT_EQ(missingMesh.textures[0], 99999);
    // A missing texture does not stop the mesh: the geometry loads and slot 0 stays at -1.
    EXPECT_EQ(missingTexture.triangleCount, 2u);
    EXPECT_EQ(missingTexture.textures[0], -1);

    // freeMesh empties the slots: slot 0 must have been deleted before it ran.
    unloadAssets(ASSET_ALL);
    EXPECT_FALSE(glIsTexture((GLuint)slotZero));
    EXPECT_EQ(present.textures[0], -1);
}

// Filled by customLoader with the path it was given, so the test can see that the folder was put
// in front of the spec.
std::string customPath;
// A loader the table does not know, which makes its row kind 0. It marks its target with 5 and
// customUnloader with -5, so the target tells which of the two ran last.
void customLoader(void* target, const char* path)
{
    customPath = path;
    *(int*)target = 5;
}
void customUnloader(void* target)
{
    *(int*)target = -5;
}

TEST_F(AssetLoader, RowsOfOtherShapesAndKinds)
{
    for (const char* name : {"v.vs", "t.tga"})
        writeDataFile(name);
    ShaderProgram single = -7; // never a program: the unload below must not delete a real one
    // Keeps its value through the load, so the unload meets it. glDeleteTextures ignores names
    // that have no texture, which is why a number this high can stand here.
    Texture barred = 99998;
    int custom = 0;
    AssetEntry table[] = {shaderAsset(&single, "v.vs"), textureAsset(&barred, "t.tga|t.tga"),
                          AssetEntry{&custom, "own.file", nullptr, customLoader, customUnloader}, AssetEntry{}};
    currentAssetTable = table;

    loadAssets(ASSET_ALL);
    std::string log = readLog();
    EXPECT_EQ(loadingLines(log), (std::vector<std::string>{"v.vs", "t.tga|t.tga"})) << "kind 0 is only in mask 0";
    EXPECT_NE(log.find("loading <v.vs>\nshader row needs a vertex and a fragment file: <v.vs>\n"), std::string::npos)
        << log;
    EXPECT_EQ(single, -7);
    EXPECT_EQ(barred, 99998) << "a texture row with a '|' loads nothing";
    EXPECT_EQ(custom, 0);

    // Mask 0 takes in rows of kind 0, which ASSET_ALL passed over just before. The two shared rows
    // fail a second time and keep their values.
    loadAssets(0);
    EXPECT_EQ(custom, 5);
    EXPECT_EQ(customPath, "./data/own.file");
    unloadAssets(0);
    EXPECT_EQ(custom, -5);
}

TEST_F(AssetLoader, ParamAppliesToMeshRowsOnly)
{
    for (const char* name : {"m.bof", "t.tga", "v.vs", "f.fs"})
        writeDataFile(name);
    ShaderProgram shader = 0;
    // A param applied to the texture row would write a mesh's program field past the texture.
    struct {
        // The texture comes first and a block as large as a Mesh follows, so a write at the offset
        // of a mesh's program field lands in memory the test owns and can inspect.
        Texture texture = 0;
        unsigned char after[sizeof(Mesh)] = {};
    } guarded;
    Texture& texture = guarded.texture;
    Mesh withParam{}, withoutParam{};
    AssetEntry textureRow = textureAsset(&texture, "t.tga");
    // Set by hand because textureAsset is not given a param.
    textureRow.param = &shader;
    AssetEntry table[] = {shaderAsset(&shader, "v.vs|f.fs"), textureRow, meshAsset(&withParam, "m.bof", &shader),
                          meshAsset(&withoutParam, "m.bof"), AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);
    ASSERT_GT(shader, 0);
    EXPECT_TRUE(isTexture(texture));
    // All the guard bytes must still be zero. The cast is there because std::count returns a
    // signed number while sizeof is unsigned.
    EXPECT_EQ(std::count(guarded.after, guarded.after + sizeof guarded.after, 0), (long)sizeof guarded.after);
    EXPECT_EQ(withParam.program, shader);
    // Without a param the mesh falls back to the program made at start-up.
    EXPECT_EQ(withoutParam.program, defaultShader);
    unloadAssets(ASSET_ALL);
}

TEST_F(AssetLoader, SkippedRowsStillCountInTheProgressBar)
{
    // The .tga files are not written: the mask leaves their rows out, so they are not opened.
    writeDataFile("v.vs");
    writeDataFile("f.fs");
    ShaderProgram shader = 0;
    Texture textures[4] = {};
    // Only the first of five rows is selected: its bar shows p = 1/5, not 1.
    AssetEntry table[] = {shaderAsset(&shader, "v.vs|f.fs"),   textureAsset(&textures[0], "a.tga"),
                          textureAsset(&textures[1], "b.tga"), textureAsset(&textures[2], "c.tga"),
                          textureAsset(&textures[3], "d.tga"), AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_SHADERS);
    EXPECT_EQ(loadingLines(readLog()), std::vector<std::string>{"v.vs|f.fs"});

    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // A third of the way up the picture, as GL counts rows from the bottom; the bar is expected to
    // cover this row.
    int barRow = (int)(viewport[3] * 0.33f);
    // x is a fraction of the viewport width, so the checks do not depend on the window size. Red
    // alone is enough to tell black from white.
    auto red = [&](float x, int y) {
        unsigned char pixel[4];
        glReadPixels((int)(viewport[2] * x), y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        return (int)pixel[0];
    };
    // With p = 1/5 the bar is black up to 0.2 of the width: 0.1 lies in it, 0.3 and 0.9 lie
    // beyond. Had just the selected rows been counted, p would be 1 and all three would be black.
    EXPECT_EQ(red(0.1f, barRow), 0) << "done part, black";
    EXPECT_EQ(red(0.3f, barRow), 255) << "remaining part, white";
    EXPECT_EQ(red(0.9f, barRow), 255);
    EXPECT_EQ(red(0.5f, barRow + 20), 0) << "the bar is a hundredth of the height";
    unloadAssets(ASSET_SHADERS);
}

TEST_F(AssetLoader, SpecsTooLongForThePathBuffersAreSkippedAndCounted)
{
    writeDataFile("t.tga");
    writeDataFile("m.bof");
    const std::string unsplittable(DATA_PATH_SIZE, 'x');     // does not fit the buffer at all
    // "./data/" has 7 characters, so the full path would need DATA_PATH_SIZE - 4 + 7, that is 3
    // more than the buffer size, before the terminator. Splitting the spec succeeds and the
    // failure comes later, when the folder is added.
    const std::string unprefixable(DATA_PATH_SIZE - 4, 'y'); // fits, but not behind "./data/"
    // The mesh part is a real file. It must still not be loaded, because the texture part of the
    // same row cannot get a path.
    const std::string meshSpec = "m.bof|" + unprefixable;
    const std::string secondTooLong = "a|" + unsplittable;
    Texture first = 0, second = 0, third = 0, last = 0;
    Mesh mesh{};
    AssetEntry table[] = {textureAsset(&first, unsplittable.c_str()),
                          textureAsset(&second, unprefixable.c_str()),
                          meshAsset(&mesh, meshSpec.c_str()),
                          textureAsset(&third, secondTooLong.c_str()),
                          textureAsset(&last, "t.tga"),
                          AssetEntry{}};
    currentAssetTable = table;
    loadAssets(ASSET_ALL);

    std::string log = readLog();
    // Each row logs its loading line before the path is checked, so the four refused rows appear
    // as well.
    EXPECT_EQ(loadingLines(log).size(), 5u);
    EXPECT_NE(log.find("path too long, not loaded: <" + unsplittable + ">\n"), std::string::npos) << log;
    EXPECT_NE(log.find("path too long, not loaded: <" + secondTooLong + ">\n"), std::string::npos) << log;
    EXPECT_NE(log.find("path too long for the data directory: " + unprefixable + "\n"), std::string::npos) << log;
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(third, 0);
    EXPECT_EQ(mesh.vertices, nullptr) << "neither part of the row is loaded";
    // The last row is a valid one and shows that the walk goes on after rows it could not load.
    EXPECT_TRUE(isTexture(last));
    unloadAssets(ASSET_ALL);
}

//----------------------------------------------------------------------------------
// The production's table
//----------------------------------------------------------------------------------

TEST_F(AssetLoader, ProductionTableLoadsEveryRowIntoItsTarget)
{
    for (const char* spec : PRODUCTION_SPECS) {
        std::string s = spec;
        // The same split at the first bar as the loader makes. Without a bar substr gets npos as
        // its length and returns the whole spec.
        size_t bar = s.find('|');
        writeDataFile(s.substr(0, bar));
        if (bar != std::string::npos)
            writeDataFile(s.substr(bar + 1));
    }
    currentAssetTable = assetTable;
    loadAssets(ASSET_ALL);

    std::string log = readLog();
    // Comparing the complete list checks the order as well as the number of rows, so a row added
    // to assetTable has to be added to PRODUCTION_SPECS too.
    EXPECT_EQ(loadingLines(log), std::vector<std::string>(PRODUCTION_SPECS, PRODUCTION_SPECS + ASSET_TABLE_ROWS));
    EXPECT_EQ(log.find("not found"), std::string::npos) << log;
    EXPECT_EQ(log.find("Can't find"), std::string::npos) << log;
    EXPECT_EQ(log.find("GL ERROR"), std::string::npos) << log;
    EXPECT_EQ(processCalls, 1);
    // The entry right after the last row has no target and ends the walk.
    EXPECT_EQ(assetTable[ASSET_TABLE_ROWS].target, nullptr);

    for (ShaderProgram shader : {envShader, pbrLightShader, pbrFastShader, pbrShader, srgbShader})
        EXPECT_GT(shader, 0);
    for (Texture texture : {placeholderTexture, logoTexture, bounceTexture, creditsTexture})
        EXPECT_TRUE(isTexture(texture));
    // textured says whether slots 1 to 3 are filled by rows of their own, all three or none.
    // frames is 2 for the animated meshes, as QUAD_BAF has two frames, and 1 for the others. Slots
    // 0 and 4 are empty for all the meshes listed; the sky mesh that has a texture in slot 0 is
    // checked separately.
    struct MeshCase {
        Mesh* mesh;
        bool textured;
        unsigned frames;
    } meshes[] = {{&ballsMesh, true, 1},       {&bigmanCageMesh, false, 1}, {&bigmanMesh, true, 1},
                  {&skyMeshes[1], true, 1},    {&tvMesh, true, 2},          {&casualMeshes[0], true, 2},
                  {&casualMeshes[1], true, 2}, {&casualMeshes[2], true, 2}, {&cityMesh, true, 1}};
    for (const MeshCase& c : meshes) {
        EXPECT_EQ(c.mesh->frameCount, c.frames);
        EXPECT_EQ(c.mesh->textures[0], -1);
        for (int slot = 1; slot <= 3; ++slot)
            EXPECT_EQ(isTexture(c.mesh->textures[slot]), c.textured) << slot;
        EXPECT_EQ(c.mesh->textures[4], -1);
    }
    EXPECT_TRUE(isTexture(skyMeshes[0].textures[0]));
    EXPECT_EQ(skyMeshes[0].program, defaultShader);
    EXPECT_EQ(skyMeshes[1].program, pbrLightShader);
    EXPECT_EQ(ballsMesh.program, defaultShader);

    // Names are copied out before the unload, which resets the records they are read from.
    Texture skyTexture = skyMeshes[0].textures[0];
    Texture logo = logoTexture;
    unloadAssets(ASSET_ALL);
    EXPECT_FALSE(glIsTexture((GLuint)skyTexture));
    EXPECT_FALSE(glIsTexture((GLuint)logo));
    EXPECT_EQ(pbrShader, -1);
    EXPECT_EQ(cityMesh.vertices, nullptr);
    EXPECT_EQ(releaseCalls, 1);
}

TEST_F(AssetLoader, ProductionTableWithoutDataLogsEachLoadersMessage)
{
    // Takes the folder away as well as the files. SetUp creates it again for the next test.
    std::filesystem::remove_all("data");
    // The targets are globals that an earlier test may have filled. Starting from 0 gives the
    // check below a known value that a missing picture must leave in place.
    logoTexture = 0;
    currentAssetTable = assetTable;
    loadAssets(ASSET_ALL);
    std::string log = readLog();
    EXPECT_EQ(loadingLines(log), std::vector<std::string>(PRODUCTION_SPECS, PRODUCTION_SPECS + ASSET_TABLE_ROWS));
    // Several entries run across the border between two rows. The mesh message ends without a
    // newline, so the next "loading <" follows on the same line, and these strings pin that. The
    // sky entry also pins that the texture part is tried before the mesh.
    const char* messages[] = {
        "loading <placeholder.jpg>\nCan't find file <./data/placeholder.jpg>\n",
        "loading <base.vs|env.fs>\ncan't open shader file <./data/base.vs>\n",
        "loading <balls.bof>\nEEEEEEEEEEEK!!!     file <./data/balls.bof> not found!!loading <test_col.tga>\n"
        "Can't find file <./data/test_col.tga>\n",
        "loading <sky_ball.bof|ennis.jpg>\nCan't find file <./data/ennis.jpg>\n"
        "EEEEEEEEEEEK!!!     file <./data/sky_ball.bof> not found!!loading <sky_ball.bof>\n",
        "loading <credits.jpg>\nCan't find file <./data/credits.jpg>\nloading complete!\ndata processing complete!\n",
    };
    for (const char* message : messages)
        EXPECT_NE(log.find(message), std::string::npos) << message << "\n---\n" << log;
    EXPECT_EQ(log.substr(log.size() - std::strlen(SEPARATOR)), SEPARATOR);
    // A shader that fails to load sets its target to -1, unlike a texture, which leaves the target
    // as it was.
    EXPECT_EQ(envShader, -1);
    EXPECT_EQ(logoTexture, 0) << "a texture that was not found leaves its target";
    unloadAssets(ASSET_ALL);
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos);
}

//----------------------------------------------------------------------------------
// Files read ahead on the worker
//----------------------------------------------------------------------------------
std::vector<unsigned char> meshBytes(const Mesh& mesh)
{
    // Flattens vertices and indices into one byte vector, so that two meshes can be compared with
    // ==. The vertex array holds one block more than there are frames: a BOF quad with 1 frame and
    // 4 vertices gives 2 x 4 vertices, followed by 2 x 3 indices. A mesh that was not loaded has
    // null arrays and gives an empty vector.
    const unsigned char* v = (const unsigned char*)mesh.vertices;
    const unsigned char* i = (const unsigned char*)mesh.indices;
    std::vector<unsigned char> bytes;
    if (v)
        bytes.assign(v, v + size_t(mesh.frameCount + 1) * mesh.vertexCount * sizeof(MeshVertex));
    if (i)
        bytes.insert(bytes.end(), i, i + size_t(mesh.triangleCount) * 3 * sizeof(uint16_t));
    return bytes;
}

TEST_F(AssetLoader, FilesReadAheadLoadAndLogAsWhenReadInTurn)
{
    writeDataFile("a.tga");
    writeDataFile("b.jpg");
    writeDataFile("m.bof");
    writeDataFile("n.baf");
    // The word zero stands where a number belongs, so the file opens but cannot be read to its
    // end.
    writeText("data/bad.bof", "BOF1 4 2 0 0 0\n0 -1 -1 0 zero 0\n");
    // The length of 18 is passed because the header contains zero bytes; without it the string
    // would end at once and the file would hold little more than the tail.
    writeText("data/bad.tga", std::string("\0\0\2\0\0\0\0\0\0\0\0\0\4\0\4\0\x18\0", 18) + "short");
    // Cut short: libjpeg warns and still decodes, so the worker's copy must not be used.
    writeDataFile("cut.jpg");
    std::filesystem::resize_file("data/cut.jpg", std::filesystem::file_size("data/cut.jpg") - 8);
    // The first walk of a process also compiles the overlay program, and says so.
    Texture warm = 0;
    // Runs outside the comparison, so the overlay's message does not end up in the log of the
    // first run alone.
    AssetEntry first[] = {textureAsset(&warm, "a.tga"), AssetEntry{}};
    currentAssetTable = first;
    loadAssets(ASSET_TEXTURES);
    unloadAssets(ASSET_TEXTURES);

    // Copies of all that a run produced. They are needed because the run unloads its assets at the
    // end, and the comparisons come after all three runs.
    struct Loaded {
        std::string log;
        std::vector<std::vector<TextureLevel>> textures;
        std::vector<std::vector<unsigned char>> meshes;
        std::vector<int> slotTextures;
    } runs[3];
    // 0: read in turn; 1: read ahead; 2: asked to read ahead, but no thread can be had.
    for (int readAhead = 0; readAhead < 3; ++readAhead) {
        SCOPED_TRACE(readAhead == 0 ? "read in turn" : readAhead == 1 ? "read ahead" : "no thread to read ahead");
        // badTexture and missing start at 7 and 3, two different marks. If a failed load wrote to
        // its target, or one way of reading did so and another did not, slotTextures would differ
        // between the runs.
        Texture a = 0, b = 0, badTexture = 7, cut = 0, again = 0, missing = 3;
        Mesh m{}, n{}, textured{}, bad{}, gone{};
        // Good files mixed with broken, cut and missing ones, so messages from failures have to
        // appear in the same places whichever way the files are read. a.tga and n.baf are each
        // needed by more than one row, so a file read ahead must serve or be read again for the
        // later ones.
        AssetEntry table[] = {textureAsset(&a, "a.tga"),
                              meshAsset(&m, "m.bof"),
                              textureAsset(&b, "b.jpg"),
                              meshAsset(&textured, "n.baf|a.tga"),
                              textureAsset(&badTexture, "bad.tga"),
                              meshAsset(&bad, "bad.bof"),
                              textureAsset(&cut, "cut.jpg"),
                              meshAsset(&gone, "gone.bof|b.jpg"),
                              textureAsset(&missing, "gone.jpg"),
                              meshAsset(&n, "n.baf"),
                              textureAsset(&again, "a.tga"),
                              AssetEntry{}};
        currentAssetTable = table;
        clearLog();
        // Makes the next thread start fail for the third run and passes 0 for the other two, so no
        // refusal is pending there.
        refuseNextThreadStarts(readAhead == 2 ? 1 : 0);
        // Started before loadAssets with the same table and mask; the loader then picks up what
        // the worker has read.
        if (readAhead)
            startAssetPrefetch(table, ASSET_ALL);
        loadAssets(ASSET_ALL);
        Loaded& run = runs[readAhead];
        run.log = readLog();
        // The pixels are read back from GL, since texture names may differ between runs while the
        // contents may not.
        for (Texture t : {a, b, cut, again, textured.textures[0]})
            run.textures.push_back(readTextureLevels((GLuint)t));
        for (const Mesh* mesh : {&m, &n, &textured})
            run.meshes.push_back(meshBytes(*mesh));
        run.slotTextures = {badTexture, missing, gone.textures[0], (int)bad.vertexCount};
        EXPECT_EQ(run.log.find("GL ERROR"), std::string::npos) << run.log;
        unloadAssets(ASSET_ALL);
    }
    EXPECT_EQ(runs[1].log, runs[0].log);
    const std::string noThread = "No thread for reading ahead (";
    // The third run has to begin with the line about the missing thread. With that line cut off,
    // the rest must equal the log of the plain run, so falling back changes nothing else.
    ASSERT_EQ(runs[2].log.rfind(noThread, 0), 0u) << runs[2].log;
    EXPECT_EQ(runs[2].log.substr(runs[2].log.find('\n') + 1), runs[0].log);
    EXPECT_EQ(runs[2].textures, runs[0].textures);
    EXPECT_EQ(runs[2].meshes, runs[0].meshes);
    EXPECT_EQ(runs[2].slotTextures, runs[0].slotTextures);
    EXPECT_NE(runs[0].log.find("<./data/cut.jpg>"), std::string::npos) << "libjpeg's warning is logged";
    EXPECT_NE(runs[0].log.find("bad.bof"), std::string::npos);
    EXPECT_EQ(runs[1].textures, runs[0].textures);
    EXPECT_EQ(runs[1].meshes, runs[0].meshes);
    EXPECT_EQ(runs[1].slotTextures, runs[0].slotTextures);
    // Two empty results would compare as equal, so this makes sure that there were pixels to
    // compare.
    for (const auto& levels : runs[1].textures)
        EXPECT_FALSE(levels.empty());
}

TEST_F(AssetLoader, FilesReadAheadAndNotLoadedAreLetGo)
{
    writeDataFile("a.tga");
    writeDataFile("m.bof");
    writeDataFile("v.vs");
    writeDataFile("f.fs");
    ShaderProgram shader = 0;
    Texture a = 0;
    Mesh m{};
    AssetEntry table[] = {shaderAsset(&shader, "v.vs|f.fs"), textureAsset(&a, "a.tga"), meshAsset(&m, "m.bof"),
                          AssetEntry{}};
    currentAssetTable = table;
    finishAssetPrefetch(); // without a start: nothing to do
    startAssetPrefetch(table, ASSET_ALL);
    startAssetPrefetch(table, ASSET_ALL); // a second start is ignored
    loadAssets(ASSET_SHADERS);            // the read-ahead texture and mesh are freed at its end
    // Just the shader row was selected, so the two targets below keep their initial values
    // although their files had been read ahead.
    EXPECT_GT(shader, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(m.vertices, nullptr);
    // Later walks read for themselves.
    loadAssets(ASSET_ALL);
    // The earlier walk has released what was read ahead, so these assets can only come from files
    // opened during this walk.
    EXPECT_GT(a, 0);
    EXPECT_EQ(m.triangleCount, 2u);
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << readLog();
    unloadAssets(ASSET_ALL);
    // Called once more with nothing outstanding, this time after a start has been used up; it has
    // to return without harm.
    finishAssetPrefetch();
}

} // namespace
