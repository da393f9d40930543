// The live reload inside one process, on a small table of its own in ./data: saves of each
// kind of file reach the rows, tracks and meshes that name them; broken saves keep the last
// good state and say where; saves in several steps are read once, when they have gone quiet.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/log.h"
#include "assets/asset_loader.h"
#include "assets/mesh.h"
#include "edit/live_reload.h"
#include "support/gl_context.h"
#include "timeline/sync_tracks.h"

namespace {

//----------------------------------------------------------------------------------
// The production of the test
//----------------------------------------------------------------------------------
ShaderProgram program;
Texture logo;
Mesh quad;
// Written by countProcessedMesh and cleared in SetUp, so a test sees just the processing that its
// own saves caused, not that of the first load.
Mesh* processedMesh = nullptr;
int processedCount = 0;

void countProcessedMesh(Mesh* mesh)
{
    processedMesh = mesh;
    ++processedCount;
}

// The one sync track, "scene", is what the tests reach as syncTracks[0], and its file is
// data/sync_scene.track.
const DemoDescriptor DESCRIPTOR = {
    "./data/", nullptr, nullptr, nullptr, {"scene"}, 0.0f, 0, countProcessedMesh,
};

// shared.tga stands in two rows on purpose: one save must reach both the mesh's texture slot and
// logo. The mesh row takes the address of program, so quad.program can be compared with it after a
// relink. The empty entry closes the table.
AssetEntry table[] = {
    shaderAsset(&program, "v.vs|f.fs"),
    meshAsset(&quad, "quad.bof", &program),
    textureAsset(&quad.textures[1], "shared.tga"),
    textureAsset(&logo, "shared.tga"),
    AssetEntry{},
};

const char* VERTEX =
    "attribute vec3 vpos;\nuniform mat4 matM, matP;\nvoid main() { gl_Position = matP * matM * vec4(vpos, 1.0); }\n";
const char* RED = "void main() { gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char* GREEN = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// The error is on line 3 of the file.
const char* BROKEN = "void main()\n{\n    gl_FragColor = undeclaredColour;\n}\n";
// GLSL ES: compiled with "#version 100" in front; the error is on line 4 of the file.
const char* BROKEN_ES = "precision mediump float;\nvoid main()\n{\n    gl_FragColor = undeclaredColour;\n}\n";
// The header announces 4 vertices and 2 triangles; four vertex lines and two triangle lines
// follow, each starting with its own index. Tests expect these counts back in vertexCount and
// triangleCount.
const char* QUAD = "BOF1 4 2 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n3 1 -1 0 1 0\n0 0 1 2\n1 2 3 0\n";
const char* TRIANGLE = "BOF1 3 1 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n0 0 1 2\n";
// Announces four vertices and holds three.
const char* SHORT_MESH = "BOF1 4 1 0 0 0\n0 -1 -1 0 0 0\n1 -1 1 0 0 1\n2 1 1 0 1 1\n";

// Opening with "wb" empties an existing file first, so empty bytes leave a file of length 0. A
// failed ASSERT leaves just this function: the calling test is marked as failed but runs on.
void writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Builds a square picture whose bytes are all grey, so the order of the colour channels can't
// matter to a check. The side goes into single bytes of the header and must not exceed 255. tga(2,
// 0x80) is 18 + 2 * 2 * 3 = 30 bytes long.
std::string tga(int side, unsigned char grey)
{
    unsigned char header[18] = {0, 0,  2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (unsigned char)side, 0, (unsigned char)side,
                                0, 24, 0};
    std::string bytes((const char*)header, sizeof header);
    bytes.append((size_t)side * side * 3, (char)grey);
    return bytes;
}

// Writes a 4-byte count, then 9 bytes per key: row, value and a zero byte for the interpolation.
// With announced given, the count no longer follows the keys: track({{0, 9.0f}}, 3) claims three
// keys but holds one, 13 bytes in all.
std::string track(std::initializer_list<std::pair<int, float>> keys, int announced = -1)
{
    std::string bytes;
    int count = announced >= 0 ? announced : (int)keys.size();
    bytes.append((const char*)&count, 4);
    for (const auto& [row, value] : keys) {
        bytes.append((const char*)&row, 4);
        bytes.append((const char*)&value, 4);
        bytes.push_back(0);
    }
    return bytes;
}

//----------------------------------------------------------------------------------
// Fixture: the table loaded once and watched for the whole suite
//----------------------------------------------------------------------------------
class LiveReload : public GlTest {
protected:
    static void SetUpTestSuite()
    {
        // Returning here leaves started at 0, which SetUp checks before a test may run.
        if (!ensureGlContext())
            return;
        // Long enough that the steps of one save below, on a loaded machine, fall within it.
        setenv("TANVELO_RELOAD_QUIET_MS", "150", 1);
        setenv("TANVELO_CONTENT_DIR", "", 1);
        // The result is ignored because the directory may be left from an earlier run; the files
        // below are overwritten in any case.
        mkdir("data", 0755);
        writeFile("data/v.vs", VERTEX);
        writeFile("data/f.fs", RED);
        writeFile("data/quad.bof", QUAD);
        writeFile("data/shared.tga", tga(2, 0x80));
        writeFile("data/sync_scene.track", track({{0, 1.0f}}));
        // The files are on disk and both pointers set before loadAssets runs, since it works from
        // them. The watch starts last, so that the writes above belong to the first load and not
        // to a reload.
        currentDescriptor = &DESCRIPTOR;
        currentAssetTable = table;
        loadAssets(ASSET_ALL);
        createSyncDevice();
        started = startLiveReload();
    }

    void SetUp() override
    {
        GlTest::SetUp();
        ASSERT_TRUE(started);
        // These pointers are global to the process, so they are set again here rather than trusted
        // to have kept the suite's values.
        currentDescriptor = &DESCRIPTOR;
        currentAssetTable = table;
        processedMesh = nullptr;
        processedCount = 0;
    }

    // Polls as the frame loop would until a reload has been made, or five seconds.
    static bool nextReload()
    {
        // The serial is taken on entry, so a reload made before the call doesn't count. It also
        // moves when a reload fails: true means that a save was handled, and the caller must look
        // at liveReloadStatus.ok for the outcome.
        unsigned serial = liveReloadStatus.serial;
        for (int i = 0; i < 1000; ++i) {
            pollLiveReload();
            if (liveReloadStatus.serial != serial)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static bool isLinked(ShaderProgram p)
    {
        GLint linked = 0;
        // glGetProgramiv on a name that is no program would raise a GL error, so such names are
        // turned away first.
        if (p <= 0 || !glIsProgram((GLuint)p))
            return false;
        glGetProgramiv((GLuint)p, GL_LINK_STATUS, &linked);
        return linked != 0;
    }

    static inline int started = 0;
};

//----------------------------------------------------------------------------------
// Shaders
//----------------------------------------------------------------------------------
TEST_F(LiveReload, AShaderSaveRelinksItsProgramForEveryMeshThatUsedIt)
{
    ShaderProgram old = program;
    ASSERT_TRUE(isLinked(old));
    ASSERT_EQ(quad.program, old);
    writeFile("data/f.fs", GREEN);
    ASSERT_TRUE(nextReload());
    EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
    EXPECT_NE(std::string(liveReloadStatus.message).find("data/f.fs"), std::string::npos);
    EXPECT_TRUE(isLinked(program));
    EXPECT_NE(program, old);
    EXPECT_EQ(quad.program, program);
    // GL merely flags a program for deletion while it is current, and glIsProgram stays true until
    // then, so this also requires that the old program is no longer in use.
    EXPECT_FALSE(glIsProgram((GLuint)old)) << "the old program is deleted";
}

TEST_F(LiveReload, ABrokenShaderKeepsTheLastGoodProgramAndNamesFileAndLine)
{
    // The line is the file's own, also where the compile puts a version line in front.
    struct Case {
        const char* name;
        const char* source;
        const char* where;
    } cases[] = {
        {"as written", BROKEN, "./data/f.fs:3: "},
        {"with a version line put in front", BROKEN_ES, "./data/f.fs:4: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew in each pass, because the good save that ends a pass replaces the program.
        ShaderProgram good = program;
        // Without this, the log lines of an earlier reload could satisfy the search below.
        clearLog();
        writeFile("data/f.fs", c.source);
        ASSERT_TRUE(nextReload());
        EXPECT_FALSE(liveReloadStatus.ok);
        std::string message = liveReloadStatus.message;
        EXPECT_NE(message.find(c.where), std::string::npos) << message;
        EXPECT_NE(message.find("undeclaredColour"), std::string::npos) << message;
        EXPECT_NE(readLog().find(c.where), std::string::npos);
        EXPECT_EQ(program, good);
        EXPECT_EQ(quad.program, good);
        EXPECT_TRUE(isLinked(good));

        // The next good save takes over again.
        writeFile("data/f.fs", RED);
        ASSERT_TRUE(nextReload());
        EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
        EXPECT_NE(program, good);
        EXPECT_EQ(quad.program, program);
    }
}

//----------------------------------------------------------------------------------
// Meshes and textures
//----------------------------------------------------------------------------------
TEST_F(LiveReload, AMeshSaveReplacesTheGeometryAndRunsItsProcessingAgain)
{
    // Relies on the quad being the mesh on disk and in memory, which is why the test ends by
    // saving QUAD again.
    ASSERT_EQ(quad.vertexCount, 4u);
    // The position isn't in the mesh file; a reload that reset the whole Mesh would lose it, as it
    // would the texture and program kept below.
    quad.position = {1.0f, 2.0f, 3.0f};
    Texture colour = quad.textures[1];
    ShaderProgram drawnWith = quad.program;
    GLuint oldBuffer = quad.vertexBuffer;

    writeFile("data/quad.bof", TRIANGLE);
    ASSERT_TRUE(nextReload());
    EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
    EXPECT_EQ(quad.vertexCount, 3u);
    EXPECT_EQ(quad.triangleCount, 1u);
    EXPECT_EQ(processedMesh, &quad);
    EXPECT_EQ(processedCount, 1);
    EXPECT_EQ(quad.textures[1], colour);
    EXPECT_EQ(quad.program, drawnWith);
    EXPECT_EQ(quad.position.y, 2.0f);
    // GL may give a freed buffer name out again, so the old name may still be valid if it now
    // belongs to the quad's new vertex or index buffer. Any other live buffer under that name is a
    // leak.
    EXPECT_FALSE(glIsBuffer(oldBuffer) && oldBuffer != quad.vertexBuffer && oldBuffer != quad.indexBuffer);

    // Counts that do not match what the file holds: the triangle stays.
    writeFile("data/quad.bof", SHORT_MESH);
    ASSERT_TRUE(nextReload());
    EXPECT_FALSE(liveReloadStatus.ok);
    EXPECT_NE(std::string(liveReloadStatus.message).find("./data/quad.bof"), std::string::npos)
        << liveReloadStatus.message;
    // Still the triangle's 3 vertices, and a count of 1: the processing must not run for a refused
    // mesh.
    EXPECT_EQ(quad.vertexCount, 3u);
    EXPECT_EQ(processedCount, 1);
    EXPECT_TRUE(glIsBuffer(quad.vertexBuffer));

    writeFile("data/quad.bof", QUAD);
    ASSERT_TRUE(nextReload());
    EXPECT_EQ(quad.vertexCount, 4u);
}

TEST_F(LiveReload, ATextureSaveReplacesEveryRowThatNamesIt)
{
    Texture oldSlot = quad.textures[1];
    Texture oldLogo = logo;
    ASSERT_TRUE(glIsTexture((GLuint)oldSlot));
    writeFile("data/shared.tga", tga(4, 0xFF));
    ASSERT_TRUE(nextReload());
    EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
    std::vector<TextureLevel> levels = readTextureLevels((GLuint)logo);
    ASSERT_FALSE(levels.empty());
    EXPECT_EQ(levels[0].width, 4);
    EXPECT_EQ(levels[0].rgba[0], 0xFF);
    EXPECT_NE(quad.textures[1], oldSlot);
    EXPECT_NE(quad.textures[1], logo) << "each row has a texture of its own";
    EXPECT_FALSE(glIsTexture((GLuint)oldSlot));
    EXPECT_FALSE(glIsTexture((GLuint)oldLogo));

    // Empty and cut short: both keep what they had.
    for (const std::string& bad : {std::string(), tga(4, 0x10).substr(0, 30)}) {
        // The second bad file keeps 30 of 66 bytes: the 18 of the header and 12 of the 48 that a 4
        // x 4 picture needs.
        Texture kept = logo;
        writeFile("data/shared.tga", bad);
        ASSERT_TRUE(nextReload());
        EXPECT_FALSE(liveReloadStatus.ok);
        EXPECT_NE(std::string(liveReloadStatus.message).find("./data/shared.tga"), std::string::npos)
            << liveReloadStatus.message;
        EXPECT_EQ(logo, kept);
        EXPECT_TRUE(glIsTexture((GLuint)kept));
    }
}

//----------------------------------------------------------------------------------
// Tracks
//----------------------------------------------------------------------------------
TEST_F(LiveReload, ATrackSaveIsReadAgainUnlessItIsCutShort)
{
    writeFile("data/sync_scene.track", track({{0, 4.0f}, {8, 6.0f}}));
    ASSERT_TRUE(nextReload());
    EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
    EXPECT_EQ(syncTracks[0]->keyCount, 2);
    // Row 9 lies past the last key at row 8, so the track holds that key's value.
    EXPECT_EQ(syncTrackValue(syncTracks[0], 9.0), 6.0f);

    writeFile("data/sync_scene.track", track({{0, 9.0f}}, 3));
    ASSERT_TRUE(nextReload());
    EXPECT_FALSE(liveReloadStatus.ok);
    EXPECT_NE(std::string(liveReloadStatus.message).find("sync_scene.track"), std::string::npos);
    // Two keys are those of the previous good save; neither the announced 3 nor the single key
    // present may show.
    EXPECT_EQ(syncTracks[0]->keyCount, 2);

    EXPECT_EQ(reloadTracks(), 0) << "the file on disk is still the broken one";
    writeFile("data/sync_scene.track", track({{0, 2.0f}}));
    // Called straight after the write: reloadTracks reads the file at once, without waiting for
    // the quiet time.
    EXPECT_EQ(reloadTracks(), 1);
    EXPECT_EQ(syncTrackValue(syncTracks[0], 9.0), 2.0f);
    // The save that reloadTracks already read is reloaded once more by the watch; harmless.
    nextReload();
}

//----------------------------------------------------------------------------------
// Saves in several steps
//----------------------------------------------------------------------------------
TEST_F(LiveReload, ASaveInSeveralStepsIsReadOnceWhenItHasGoneQuiet)
{
    // The editor's last step comes while the player polls (a poll may wait for a save that is
    // about to go quiet).
    struct Case {
        const char* name;
        // first leaves the file empty, untouched beside a temporary one, or gone; last completes
        // the save. Lambdas without captures convert to these plain function pointers.
        void (*first)();
        void (*last)();
    } cases[] = {
        {"truncate, then write", [] { writeFile("data/f.fs", ""); }, [] { writeFile("data/f.fs", GREEN); }},
        {"write a new file and rename it over the old one", [] { writeFile("data/f.fs.tmp", RED); },
         [] { std::rename("data/f.fs.tmp", "data/f.fs"); }},
        {"delete, then write anew", [] { std::remove("data/f.fs"); }, [] { writeFile("data/f.fs", GREEN); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before the first step, because the single poll below may already make the reload.
        unsigned serial = liveReloadStatus.serial;
        c.first();
        // The last step comes about 10 ms later, well inside the 150 ms of quiet, so both steps
        // count as one save. The thread touches files alone and leaves GL to the main thread; it
        // is joined before c goes out of scope.
        std::thread editor([&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            c.last();
        });
        pollLiveReload();
        editor.join();
        // The order matters: nextReload takes a serial of its own, so calling it after the poll
        // had already reloaded would wait five seconds for a second reload and fail.
        ASSERT_TRUE(liveReloadStatus.serial != serial || nextReload());
        EXPECT_TRUE(liveReloadStatus.ok) << liveReloadStatus.message;
        // Nothing more follows once it is read (for longer than the quiet time).
        for (int i = 0; i < 60; ++i) {
            // 60 rounds of 5 ms make at least 300 ms, twice the quiet time, so a late second
            // reload would show in the serial.
            pollLiveReload();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(liveReloadStatus.serial, serial + 1);
    }
}

TEST_F(LiveReload, FilesNoRowNamesAreLeftAlone)
{
    unsigned serial = liveReloadStatus.serial;
    writeFile("data/notes.txt", "x");
    // This name contains that of a watched shader, f.fs, so matching on a part of the name would
    // wrongly trigger a reload.
    writeFile("data/.f.fs.swp", "x");
    for (int i = 0; i < 60; ++i) {
        pollLiveReload();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(liveReloadStatus.serial, serial);
}

} // namespace
