/*
 * Calls the scene functions directly, without the sequencer, and judges them by the global meshes
 * and cameras they leave and by pixels and buffers read back from GL. The fixture supplies quad
 * meshes sharing one white program, the processed targets and mainCamera as the current camera.
 * The draw functions take a capture point and a cube face, or null and -1 for the normal view.
 * State passes through globals, so a test sets positions and programs before the draw that reads
 * them.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/demo_clock.h"
#include "base/threads.h"
#include "demo/crt_random.h"
#include "demo/scenes.h"
#include "post/render_targets.h"
#include "scene_fixture.h"

TEST_F(SceneTest, FirstTvOfTheRingAtTimeZero)
{
    demoTime = 0.0f;
    crtSrand(0);
    // The last TV takes the first random numbers after the seed, since the ring is laid out from
    // the highest index down.
    placeTv(TV_COUNT - 1);
    const Vec3& p = tvMesh.position;
    float radius = std::sqrt(p.x * p.x + p.z * p.z);
    // The angle runs from -z towards +x. atan2 gives about -1.047 for this TV, and adding a full
    // turn brings it to 5.236, which is 300 degrees.
    double angle = std::atan2((double)p.x, (double)-p.z);
    if (angle < 0)
        angle += 2 * M_PI;
    EXPECT_NEAR(radius, 200.093, 0.001);
    EXPECT_NEAR(angle, 5.236, 0.001);
    EXPECT_NEAR(p.y, 29.26, 0.01);
    EXPECT_NEAR(tvMesh.heading * 180.0f / 3.1416f, 318.51, 0.01) << "spin at time 0";
    EXPECT_EQ(tvMesh.heading, tvMesh.bank);
    EXPECT_EQ(tvMesh.pitch, tvMesh.heading) << "both rotations start from the same spin at time 0";
    EXPECT_EQ(tvMesh.dirty, 1);
}

TEST_F(SceneTest, TwoCallsInOneFramePlaceEveryTvIdentically)
{
    demoTime = 12.34f;
    struct Placement {
        Vec3 position;
        float heading, pitch, bank;
        int frame;
    } first[TV_COUNT], second[TV_COUNT];
    for (Placement* run : {first, second}) {
        crtSrand(0);
        // placeTv() takes numbers from the shared random sequence, so both runs need the same seed
        // and the same downward order to match.
        for (int i = TV_COUNT - 1; i >= 0; --i) {
            placeTv(i);
            run[i] = {tvMesh.position, tvMesh.heading, tvMesh.pitch, tvMesh.bank, tvMesh.currentFrame};
        }
    }
    for (int i = 0; i < TV_COUNT; ++i) {
        EXPECT_EQ(std::memcmp(&first[i], &second[i], sizeof(Placement)), 0) << "TV " << i;
        EXPECT_GE(first[i].frame, 0);
        EXPECT_LT(first[i].frame, (int)tvMesh.frameCount);
    }
    // The draw call seeds the layout itself: the ring it leaves is the one computed above.
    crtSrand(99);
    drawTvScene(nullptr, -1);
    // One mesh is reused for the whole ring, so after the draw it still holds TV 0, the last one
    // placed.
    EXPECT_EQ(tvMesh.position.x, first[0].position.x);
    EXPECT_EQ(tvMesh.currentFrame, first[0].frame);
    EXPECT_EQ(tvMesh.frameTime, (float)first[0].frame);
}

TEST_F(SceneTest, PreparePassesWireProgramsAndReflections)
{
    ShaderProgram light = 101, fast = 102, full = 103;
    pbrLightShader = light;
    pbrFastShader = fast;
    pbrShader = full;
    Mesh* scene[] = {&casualMeshes[0], &tvMesh};
    for (Mesh* mesh : scene)
        mesh->textures[4] = 77;

    // Pass 1 pairs the fast program with the first environment map, pass 2 the full program with
    // the second map and the second pass target in slot 4, and pass 0 sets the light program
    // alone.
    prepareTvScene(1);
    for (Mesh* mesh : scene) {
        EXPECT_EQ(mesh->textures[0], environmentMapTexture(envMapFirst));
        EXPECT_EQ(mesh->program, fast);
        EXPECT_EQ(mesh->textures[4], 77) << "pass 1 leaves slot 4 alone";
    }
    EXPECT_EQ(casualMeshes[1].program, white) << "dancers 1 and 2 are not in the TV scene";

    Mesh before[2] = {casualMeshes[0], tvMesh};
    prepareTvScene(7);
    EXPECT_EQ(std::memcmp(&before[0], &casualMeshes[0], sizeof(Mesh)), 0);
    EXPECT_EQ(std::memcmp(&before[1], &tvMesh, sizeof(Mesh)), 0);

    prepareTvScene(2);
    EXPECT_EQ(tvMesh.textures[0], environmentMapTexture(envMapSecond));
    EXPECT_EQ(tvMesh.textures[4], renderTargetTexture(secondPassTarget));
    EXPECT_EQ(tvMesh.program, full);
    prepareTvScene(0);
    EXPECT_EQ(tvMesh.program, light);
    EXPECT_EQ(tvMesh.textures[0], environmentMapTexture(envMapSecond)) << "pass 0 keeps the last reflections";

    for (Mesh* mesh : scene)
        mesh->program = white;
}

TEST_F(SceneTest, BallsFaceThreeClearsWhiteAndShowsOnlyTheSky)
{
    // Floors above and below the capture point: whichever way the face looks, a drawn ball
    // or big man would cover pixels.
    ballsMesh.position = Vec3{0.0f, -5.0f, 0.0f};
    bigmanMesh.position = Vec3{0.0f, 5.0f, 0.0f};
    ballsMesh.dirty = bigmanMesh.dirty = 1;
    Camera* before = currentCamera;
    Vec3 capture{0.0f, 0.0f, 0.0f};

    drawBallsScene(&capture, 3);

    EXPECT_TRUE(screenShows(255, 255, 255));
    unsigned char centre[4];
    pixelAt(0.5f, 0.5f, centre);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 255);
    EXPECT_EQ(centre[2], 255);
    EXPECT_EQ(currentCamera, before);
    // Face 3 looks along heading 180 and pitch 90 degrees, kept in radians made with 3.1416 rather
    // than M_PI. fieldOfView stays in degrees; 90 with aspect 1 lets six faces close a cube.
    EXPECT_FLOAT_EQ(ballsFaceCamera.heading, 180.0f * 3.1416f / 180.0f);
    EXPECT_FLOAT_EQ(ballsFaceCamera.pitch, 90.0f * 3.1416f / 180.0f);
    EXPECT_EQ(ballsFaceCamera.bank, 0.0f);
    EXPECT_EQ(ballsFaceCamera.fieldOfView, 90.0f);
    EXPECT_EQ(ballsFaceCamera.aspect, 1.0f);
    EXPECT_EQ(ballsFaceCamera.nearPlane, mainCamera.nearPlane);
    EXPECT_EQ(ballsFaceCamera.farPlane, mainCamera.farPlane);

    // The same floors do show in the normal view, so the face really left them out.
    mainCamera.pitch = 1.2f;
    mainCamera.dirty = 1;
    // Pitch 1.2 is about 69 degrees, steep enough to put a floor at the centre of the normal view.
    drawBallsScene(nullptr, -1);
    EXPECT_TRUE(screenShows(255, 255, 255));
    pixelAt(0.5f, 0.5f, centre);
    EXPECT_FALSE(centre[0] == 127 && centre[1] == 153 && centre[2] == 178) << "a floor covers the view";
}

TEST_F(SceneTest, BallsFacesClearToTheirOwnColours)
{
    const unsigned char expected[6][3] = {{0, 0, 0},       {255, 0, 0}, {0, 255, 0},
                                          {255, 255, 255}, {0, 0, 255}, {255, 0, 255}};
    // The fixture's far plane is at 500, so meshes 1000 units down are clipped and the centre
    // pixel is the bare clear colour.
    ballsMesh.position = bigmanMesh.position = Vec3{0.0f, -1000.0f, 0.0f};
    ballsMesh.dirty = bigmanMesh.dirty = 1;
    Vec3 capture{0.0f, 0.0f, 0.0f};
    for (int face = 0; face < 6; ++face) {
        drawBallsScene(&capture, face);
        unsigned char pixel[4];
        pixelAt(0.5f, 0.5f, pixel);
        EXPECT_EQ(pixel[0], expected[face][0]) << "face " << face;
        EXPECT_EQ(pixel[1], expected[face][1]) << "face " << face;
        EXPECT_EQ(pixel[2], expected[face][2]) << "face " << face;
    }
}

TEST_F(SceneTest, CityViewDrawsTheCityAndAllThreeDancers)
{
    ShaderProgram colours[4] = {flatColourProgram(1, 0, 0), flatColourProgram(0, 1, 0), flatColourProgram(0, 0, 1),
                                flatColourProgram(1, 1, 0)};
    Mesh* meshes[4] = {&cityMesh, &casualMeshes[0], &casualMeshes[1], &casualMeshes[2]};
    // The centres lie at least 8 units apart and no quad reaches more than 2 sideways or up from
    // its centre after scaling, so none hides another.
    const Vec3 places[4] = {{-8, 4, 30}, {8, 4, 30}, {-8, -4, 30}, {8, -4, 30}};
    for (int i = 0; i < 4; ++i) {
        meshes[i]->program = colours[i];
        meshes[i]->position = places[i];
        meshes[i]->dirty = 1;
    }

    drawCityScene(nullptr, -1);
    EXPECT_TRUE(screenShows(255, 0, 0)) << "city";
    EXPECT_TRUE(screenShows(0, 255, 0)) << "dancer 0";
    EXPECT_TRUE(screenShows(0, 0, 255)) << "dancer 1";
    EXPECT_TRUE(screenShows(255, 255, 0)) << "dancer 2";

    // A cube face shows the city alone, seen from the capture point.
    mainCamera.position = Vec3{0.0f, 0.0f, 0.0f};
    Vec3 capture{0.0f, 0.0f, 0.0f};
    for (int face = 0; face < 6; ++face) {
        drawCityScene(&capture, face);
        EXPECT_FALSE(screenShows(0, 255, 0) || screenShows(0, 0, 255) || screenShows(255, 255, 0)) << "face " << face;
    }
    EXPECT_EQ(currentCamera, &mainCamera);

    for (int i = 0; i < 4; ++i) {
        // White goes back in before the delete, so no mesh keeps the name of a deleted program.
        meshes[i]->program = white;
        glDeleteProgram(colours[i]);
    }
}

TEST_F(SceneTest, TweakModeLeavesTheFaceCameraAloneButItsAspect)
{
    tweakMode = 1;
    cityFaceCamera = Camera{};
    Vec3 capture{1.0f, 2.0f, 3.0f};
    drawCityScene(&capture, 2);
    Camera expected{};
    expected.aspect = 1.0f;
    // The compare stops before projection, so whatever the draw writes from there on does not
    // count. It relies on position being the first member of Camera.
    EXPECT_EQ(std::memcmp(&cityFaceCamera.position, &expected.position, offsetof(Camera, projection)), 0);
    EXPECT_EQ(cityFaceCamera.aspect, 1.0f);
    EXPECT_EQ(cityFaceCamera.fieldOfView, 0.0f);
    EXPECT_EQ(currentCamera, &mainCamera);
}

// The vertex work runs beside the GL work; the buffers must hold the processed frame 0.
// The fixture's quads are at +-0.4 (+-100 for the balls and the big man) before scaling.
static void expectMeshesUploadedAsProcessed()
{
    // corner is the half-size left after processing: dancers grow by 5 (0.4 to 2.0), the TV and
    // the big man are halved (0.4 to 0.2, 100 to 50), the city and the balls keep theirs.
    struct Case {
        const char* name;
        Mesh* mesh;
        float corner;
    } cases[] = {{"city", &cityMesh, 0.4f}, {"dancer", &casualMeshes[0], 2.0f}, {"dancer 3", &casualMeshes[2], 2.0f},
                 {"tv", &tvMesh, 0.2f},     {"balls", &ballsMesh, 100.0f},      {"bigman", &bigmanMesh, 50.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh& mesh = *c.mesh;
        ASSERT_NE(mesh.vertexBuffer, 0u);
        std::vector<unsigned char> held(size_t(mesh.vertexCount) * MESH_VERTEX_STRIDE);
        glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(held.size()), held.data());
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(std::memcmp(held.data(), mesh.vertices, held.size()), 0);
        // The first corner of frame 0 is at -s. Frame 1 is shifted by 0.01 before scaling, so a
        // dancer taken from it would start at -1.95 instead of -2.0.
        EXPECT_FLOAT_EQ(mesh.vertices[0].position.x, -c.corner);
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(SceneTest, ProcessingStepUploadsEachMeshAsProcessed)
{
    // SetUp() has already run processDemoData(), so just the result needs checking.
    expectMeshesUploadedAsProcessed();
}

TEST_F(SceneTest, ProcessingStepWithoutAThreadDoesTheMeshWorkInPlace)
{
    // The fixture has already processed the data once. Tearing down and setting up again by hand
    // repeats that with one refused thread start, and the framework's own TearDown() then releases
    // the second set.
    TearDown();
    clearLog();
    refuseNextThreadStarts(1);
    SetUp();
    EXPECT_EQ(readLog().rfind("No thread for the mesh processing (", 0), 0u) << readLog();
    expectMeshesUploadedAsProcessed();
}

TEST_F(SceneTest, ProcessingStepCreatesTheTargetsInOrder)
{
    // What SetUp() made is released first, so that target slots and environment maps are numbered
    // from 0 again.
    releaseDemoData();
    windowWidth = 1280;
    windowHeight = 720;
    releaseAllEnvironmentMaps();
    processDemoData();
    // Slot, width and height: at 1280 x 720 the sixteenth is 80 x 45, the first pass target a
    // quarter and the second a half.
    const int expected[5][3] = {{0, 640, 360}, {1, 80, 45}, {2, 320, 180}, {3, 640, 360}, {4, 1280, 720}};
    const int indexes[5] = {spareHalfTarget, spareSixteenthTarget, firstPassTarget, secondPassTarget, sceneTarget};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(indexes[i], expected[i][0]);
        ASSERT_NE(renderTargets[indexes[i]], nullptr);
        EXPECT_EQ(renderTargets[indexes[i]]->width, expected[i][1]);
        EXPECT_EQ(renderTargets[indexes[i]]->height, expected[i][2]);
    }
    EXPECT_EQ(envMapFirst, 0);
    EXPECT_EQ(envMapSecond, 1);
    EXPECT_EQ(environmentMaps[0].size, 512);
    EXPECT_EQ(environmentMaps[1].size, 512);
    windowWidth = 640;
    windowHeight = 360;
}
