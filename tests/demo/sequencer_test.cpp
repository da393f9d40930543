/*
 * Plays single frames through runDemoFrame() with hand-written track values and checks the return
 * value, the meshes and cameras, the pixels and the log. The scene track picks what is drawn, the
 * part track poses the dancer, and the camera tracks feed mainCamera. A result of 1 ends the demo
 * and 0 lets it go on. previousScene carries over from frame to frame, so the outcome can depend
 * on the scene played before.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstring>
#include <limits>

#include "assets/texture.h"
#include "demo/sequencer.h"
#include "demo/track_slots.h"
#include "post/render_targets.h"
#include "scene_fixture.h"
#include "timeline/sync_tracks.h"

namespace {

class SequencerTest : public SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        // Equal sizes keep the first frame from re-creating the scene target.
        postWidth = windowWidth;
        postHeight = windowHeight;
        // A 9 left by an earlier test would make scene 1 end the demo.
        previousScene = -1;
        std::memset(trackValues, 0, sizeof trackValues);
        // The frame copies the camera from the tracks, so the cleared table alone would give a
        // field of view of 0.
        trackValues[TRACK_CAM_FOV] = 70.0f;
    }

    int frame(float scene, float part)
    {
        trackValues[TRACK_SCENE] = scene;
        trackValues[TRACK_PART] = part;
        return runDemoFrame();
    }

    // Paints a marker colour into the bound framebuffer; if it survives the next frame, that frame
    // drew nothing over it.
    static void fillScreen(float r, float g, float b)
    {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static bool isOrigin(const Vec3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
};

TEST_F(SequencerTest, SceneOneRightAfterNineEndsWithoutDrawing)
{
    EXPECT_EQ(frame(9.0f, 0.0f), 0);
    EXPECT_EQ(previousScene, 9);
    fillScreen(1.0f, 0.0f, 0.0f);
    EXPECT_EQ(frame(1.0f, 0.0f), 1);
    // This ending returns before the scene number is stored, so the 9 stays.
    EXPECT_EQ(previousScene, 9);
    EXPECT_TRUE(screenShows(255, 0, 0));
    EXPECT_FALSE(screenShows(0, 0, 0)) << "nothing drawn, not even the letterbox";
}

TEST_F(SequencerTest, SceneTwoAfterNineIsDrawn)
{
    frame(9.0f, 0.0f);
    EXPECT_EQ(frame(2.0f, 0.0f), 0);
    EXPECT_EQ(previousScene, 2);
    EXPECT_TRUE(isOrigin(casualMeshes[1].position));
    EXPECT_EQ(casualMeshes[0].position.y, -1000.0f);
}

TEST_F(SequencerTest, SceneNumbersTruncateAndEndOnlyOnPartMinusOne)
{
    // -1.5 truncates to -1 and ends with part -1, 0.9 truncates to 0 and plays on, and part -0.5
    // does not end scene -1. Unlike the ending after scene 9, this one does store the scene
    // number.
    struct Case {
        float scene, part;
        int result, sceneNumber;
    } cases[] = {
        {-1.0f, -0.5f, 0, -1}, {-1.0f, -1.0f, 1, -1}, {0.9f, -1.0f, 0, 0},
        {-1.5f, -1.0f, 1, -1}, {8.0f, 0.0f, 0, 8},    {-2.0f, -1.0f, 0, -2},
    };
    for (const Case& c : cases) {
        previousScene = -1;
        EXPECT_EQ(frame(c.scene, c.part), c.result) << c.scene << " / " << c.part;
        EXPECT_EQ(previousScene, c.sceneNumber) << c.scene;
    }
}

TEST_F(SequencerTest, PictureScenesPoseTheirDancerAndAddThePicture)
{
    // A white picture: added over the (black) city it shows white where it lies.
    GLuint picture;
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    const unsigned char whitePixel[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, whitePixel);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    bounceTexture = (Texture)picture;
    // The camera looks away from the dancers, so the frame under the picture is black.
    trackValues[TRACK_CAM_Z] = -1000.0f;

    // The whole part of 3.25 drops out; 0.25 of the fixture's 4 frames gives frame time 1.0.
    EXPECT_EQ(frame(6.0f, 3.25f), 0);
    EXPECT_EQ(casualMeshes[0].frameTime, 0.25f * casualMeshes[0].frameCount) << "a quarter of the loop";
    EXPECT_TRUE(isOrigin(casualMeshes[0].position));
    EXPECT_EQ(casualMeshes[0].heading, 1.5708f);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(casualMeshes[i].position.y, -1000.0f);
        EXPECT_EQ(casualMeshes[i].heading, -1.5708f);
    }
    unsigned char inside[4], outside[4];
    // The picture covers 0.33 - 0.3 to 0.33 + 0.3, or 0.03 to 0.63 of the width, so the pixel at
    // 0.9 lies outside it.
    pixelAt(0.33f, 0.5f, inside);
    pixelAt(0.9f, 0.5f, outside);
    EXPECT_EQ(inside[0], 255) << "picture centred at (0.33, 0.5), 0.6 wide";
    EXPECT_LT(outside[0], 255);

    EXPECT_EQ(frame(7.0f, 0.5f), 0);
    EXPECT_TRUE(isOrigin(casualMeshes[2].position)) << "scene 7 shows dancer 2";
    EXPECT_EQ(casualMeshes[0].position.y, -1000.0f);

    bounceTexture = -1;
    glDeleteTextures(1, &picture);
}

TEST_F(SequencerTest, CityDancerFollowsTheSceneNumber)
{
    // The fractional cases show that the number is truncated, not rounded: 2.5 counts as scene 2
    // and 6.9 as scene 6.
    const struct {
        float scene;
        int dancer;
    } cases[] = {{1.0f, 0}, {2.0f, 1}, {3.0f, 2}, {5.0f, 0}, {6.0f, 0}, {7.0f, 2},
                 {2.5f, 1}, {5.5f, 0}, {6.9f, 0}, {7.5f, 2}, {1.2f, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(cityDancerIndex(c.scene), c.dancer) << c.scene;
}

TEST_F(SequencerTest, SceneTargetFollowsTheWindowSizeOnce)
{
    // The target is rebuilt to match postWidth and postHeight, so the window size is the one thing
    // that differs when the frame runs.
    releaseRenderTarget(sceneTarget);
    sceneTarget = createRenderTarget(1280, 720, 1, 1);
    int slot = sceneTarget;
    postWidth = 1280;
    postHeight = 720;
    windowWidth = 800;
    windowHeight = 600;

    frame(0.0f, 0.0f);
    // The new target takes over the old slot, so an index kept elsewhere stays usable.
    EXPECT_EQ(sceneTarget, slot);
    ASSERT_NE(renderTargets[slot], nullptr);
    EXPECT_EQ(renderTargets[slot]->width, 800);
    EXPECT_EQ(renderTargets[slot]->height, 600);
    EXPECT_EQ(postWidth, 800);
    EXPECT_EQ(postHeight, 600);
    int texture = renderTargetTexture(slot);

    frame(0.0f, 0.0f);
    EXPECT_EQ(renderTargetTexture(slot), texture) << "no second re-creation";
    windowWidth = 640;
    windowHeight = 360;
}

TEST_F(SequencerTest, CameraComesFromTheTracksUnlessTweaking)
{
    trackValues[TRACK_CAM_X] = 1.0f;
    trackValues[TRACK_CAM_Y] = 2.0f;
    trackValues[TRACK_CAM_Z] = 3.0f;
    trackValues[TRACK_CAM_H] = 90.0f;
    trackValues[TRACK_CAM_P] = -45.0f;
    trackValues[TRACK_CAM_FOV] = 60.0f;
    frame(0.0f, 0.0f);
    EXPECT_EQ(mainCamera.position.x, 1.0f);
    EXPECT_EQ(mainCamera.position.z, 3.0f);
    EXPECT_EQ(mainCamera.heading, 1.5708f);
    EXPECT_EQ(mainCamera.pitch, -45.0f * 3.1416f / 180.0f);
    EXPECT_EQ(mainCamera.fieldOfView, 60.0f);
    // The frame writes both planes itself, replacing the fixture's 0.1 and 500.
    EXPECT_EQ(mainCamera.nearPlane, 1.1f);
    EXPECT_EQ(mainCamera.farPlane, 5000.0f);

    tweakMode = 1;
    Camera before = mainCamera;
    trackValues[TRACK_CAM_X] = 50.0f;
    frame(0.0f, 0.0f);
    EXPECT_EQ(std::memcmp(&before, &mainCamera, sizeof(Camera)), 0);
}

TEST_F(SequencerTest, ValuesThatAreNotFiniteKeepTheCameraAndThePose)
{
    const float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
    const float INFINITE = std::numeric_limits<float>::infinity();
    trackValues[TRACK_CAM_X] = 1.0f;
    trackValues[TRACK_CAM_H] = 90.0f;
    // A finite frame first gives the camera and the dancer values to hold on to: half of 4 frames
    // is frame time 2.0.
    frame(2.0f, 0.5f);
    Camera good = mainCamera;
    float goodTime = casualMeshes[1].frameTime;
    ASSERT_EQ(goodTime, 0.5f * casualMeshes[1].frameCount);

    for (int slot : {TRACK_CAM_X, TRACK_CAM_Y, TRACK_CAM_Z, TRACK_CAM_H, TRACK_CAM_P, TRACK_CAM_B, TRACK_CAM_FOV}) {
        for (float odd : {NOT_A_NUMBER, INFINITE, -INFINITE}) {
            // One slot is spoiled at a time and then restored, so a failure points to the slot
            // that let the value through.
            float saved = trackValues[slot];
            trackValues[slot] = odd;
            clearLog();
            frame(0.0f, 0.5f); // the camera is written for every scene, drawn or not
            EXPECT_EQ(std::memcmp(&good, &mainCamera, sizeof(Camera)), 0) << "slot " << slot << ": " << odd;
            EXPECT_EQ(readLog(), "") << "slot " << slot;
            trackValues[slot] = saved;
        }
    }

    for (float odd : {NOT_A_NUMBER, INFINITE}) {
        frame(2.0f, odd);
        EXPECT_EQ(casualMeshes[1].frameTime, goodTime) << "part " << odd << " does not animate";
        EXPECT_TRUE(isOrigin(casualMeshes[1].position)) << "the dancer is still shown";
    }

    // A scene value that is not finite draws nothing, as scene 0, and leaves the strip alone.
    fillScreen(1.0f, 0.0f, 0.0f);
    // Converting a NaN to int is undefined in C++, so it has to be caught before the scene number
    // is truncated.
    EXPECT_EQ(frame(NOT_A_NUMBER, 0.0f), 0);
    EXPECT_EQ(previousScene, 0);
    clearLog();
    EXPECT_EQ(frame(-3.0f, NOT_A_NUMBER), 0);
    EXPECT_EQ(readLog(), "") << "no GL error from a strip without an offset";
}

TEST_F(SequencerTest, EveryScenePlaysWithoutGlErrors)
{
    clearLog();
    // previousScene carries through the list, so the changes between these scenes are covered too.
    // No 9 comes before the 1, which would end the demo.
    const float scenes[] = {-3.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 10.0f, 11.0f};
    for (float scene : scenes)
        EXPECT_EQ(frame(scene, 1.5f), 0) << scene;
    EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << readLog();
}

} // namespace
