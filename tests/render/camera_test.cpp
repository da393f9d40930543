/*
 * Feeds key events and setter calls to the flying camera and compares the resulting fields,
 * matrices and log text with exact expected values. The camera state is global: mainCamera is the
 * one being moved, currentCamera points at the camera in use, tweakCamera keeps the flown
 * position, and tweakMode decides whether setters may write. The fixture therefore puts these
 * globals back to a known start before a test body runs. Changes to a camera reach its matrices
 * only through the dirty flag and updateCameraMatrices.
 */
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/camera.h"
#include "support/gl_context.h"

namespace {

// The log is compared as a whole string, so a change to the printed help, even to a tab or line
// end, must be made here too.
const char* const CONTROLS =
    "Entering tweak cam mode. Controls:\n\tQWEASD = move\n\tUIOJKL = turn\n"
    "\tCTRL\\SHIFT = speed\n\tENTER = record\n\tTAB = toggle tweak mode\n";
const char* const EXITING = "Exiting tweak cam mode.\n";

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Zeroing comes first, because setCameraStartValues fills in the lens and aspect while the
        // tests count on position and angles starting at 0.
        std::memset(&mainCamera, 0, sizeof mainCamera);
        std::memset(&tweakCamera, 0, sizeof tweakCamera);
        currentCamera = &mainCamera;
        // The mode must be reset before setCameraStartValues runs: in tweak mode that call writes
        // only the aspect, and the planes and field of view would stay 0.
        tweakMode = -1;
        setCameraStartValues(1280, 720);
        clearLog();
    }
};

struct Press {
    int key;
    int mods;
};

// Sends the keys in order through the same callback that GLFW would call, with a null window and
// scancode 0. The effects add up, so two W presses move the camera by 2.
void press(const std::vector<Press>& keys)
{
    for (const Press& p : keys)
        onKey(nullptr, p.key, 0, GLFW_PRESS, p.mods);
}

}

TEST_F(CameraTest, StartValuesAndAspect)
{
    // The aspect is height over width: 720 / 1280 = 0.5625, which a float holds exactly, so the
    // comparison needs no tolerance.
    EXPECT_EQ(mainCamera.aspect, 0.5625f);
    EXPECT_EQ(mainCamera.nearPlane, 0.1f);
    EXPECT_EQ(mainCamera.farPlane, 500.0f);
    EXPECT_EQ(mainCamera.fieldOfView, 70.0f);
    EXPECT_EQ(mainCamera.dirty, 1);

    mainCamera.dirty = 0;
    setCameraAspect(1000, 500);
    EXPECT_EQ(mainCamera.aspect, 0.5f);
    EXPECT_EQ(mainCamera.dirty, 1);
    setCameraAspect(0, 0);
    EXPECT_EQ(mainCamera.aspect, 0.5f) << "a minimised window keeps the last aspect";

    // In tweak mode start-up only writes the aspect.
    mainCamera.position = {1, 2, 3};
    tweakMode = 1;
    setCameraStartValues(640, 480);
    EXPECT_EQ(mainCamera.aspect, 0.75f);
    EXPECT_EQ(mainCamera.position.x, 1.0f);
}

TEST_F(CameraTest, KeyTable)
{
    // Rounds to float after each multiplication by the double 1.5, as three separate key presses
    // do. Multiplying once by 3.375 could differ in the last bit and fail the exact comparison.
    const double near3 = (float)((float)((float)(0.1f * 1.5) * 1.5) * 1.5);
    struct Case {
        const char* name;
        std::vector<Press> keys;
        Vec3 position;
        float heading, pitch, bank, nearPlane, farPlane;
    };
    // The plain turn step of 0.1 times the Shift factor of 0.1.
    const float turnShift = 0.1f * 0.1f;
    // Unmodified steps are 1 for movement and 0.1 for turning. Shift multiplies them by 0.1 and
    // Ctrl by 10, so both together cancel out. For the clip planes Shift divides by 1.5 instead of
    // multiplying, and Ctrl makes no difference: 500 becomes 750.
    const Case cases[] = {
        {"W", {{GLFW_KEY_W, 0}}, {0, 0, 1}, 0, 0, 0, 0.1f, 500},
        {"S", {{GLFW_KEY_S, 0}}, {0, 0, -1}, 0, 0, 0, 0.1f, 500},
        {"D", {{GLFW_KEY_D, 0}}, {1, 0, 0}, 0, 0, 0, 0.1f, 500},
        {"A", {{GLFW_KEY_A, 0}}, {-1, 0, 0}, 0, 0, 0, 0.1f, 500},
        {"E", {{GLFW_KEY_E, 0}}, {0, 1, 0}, 0, 0, 0, 0.1f, 500},
        {"Q", {{GLFW_KEY_Q, 0}}, {0, -1, 0}, 0, 0, 0, 0.1f, 500},
        {"Shift W", {{GLFW_KEY_W, GLFW_MOD_SHIFT}}, {0, 0, 0.1f}, 0, 0, 0, 0.1f, 500},
        {"Ctrl W", {{GLFW_KEY_W, GLFW_MOD_CONTROL}}, {0, 0, 10}, 0, 0, 0, 0.1f, 500},
        {"Shift Ctrl W", {{GLFW_KEY_W, GLFW_MOD_SHIFT | GLFW_MOD_CONTROL}}, {0, 0, 1}, 0, 0, 0, 0.1f, 500},
        {"Shift Ctrl E", {{GLFW_KEY_E, GLFW_MOD_SHIFT | GLFW_MOD_CONTROL}}, {0, 1, 0}, 0, 0, 0, 0.1f, 500},
        {"Shift J", {{GLFW_KEY_J, GLFW_MOD_SHIFT}}, {0, 0, 0}, turnShift, 0, 0, 0.1f, 500},
        {"L", {{GLFW_KEY_L, 0}}, {0, 0, 0}, -0.1f, 0, 0, 0.1f, 500},
        {"I", {{GLFW_KEY_I, 0}}, {0, 0, 0}, 0, 0.1f, 0, 0.1f, 500},
        {"Ctrl K", {{GLFW_KEY_K, GLFW_MOD_CONTROL}}, {0, 0, 0}, 0, -1.0f, 0, 0.1f, 500},
        {"O", {{GLFW_KEY_O, 0}}, {0, 0, 0}, 0, 0, 0.1f, 0.1f, 500},
        {"U", {{GLFW_KEY_U, 0}}, {0, 0, 0}, 0, 0, -0.1f, 0.1f, 500},
        {"minus three times",
         {{GLFW_KEY_MINUS, 0}, {GLFW_KEY_MINUS, 0}, {GLFW_KEY_MINUS, 0}},
         {0, 0, 0},
         0,
         0,
         0,
         (float)near3,
         500},
        {"Shift minus", {{GLFW_KEY_MINUS, GLFW_MOD_SHIFT}}, {0, 0, 0}, 0, 0, 0, (float)(0.1f / 1.5), 500},
        {"equal", {{GLFW_KEY_EQUAL, GLFW_MOD_CONTROL}}, {0, 0, 0}, 0, 0, 0, 0.1f, 750},
        {"Shift equal", {{GLFW_KEY_EQUAL, GLFW_MOD_SHIFT}}, {0, 0, 0}, 0, 0, 0, 0.1f, (float)(500 / 1.5)},
    };
    for (const Case& c : cases) {
        // The rows share one test body, so the fixture is reset by hand; otherwise each row would
        // start from the position and tweak mode left by the row before.
        SetUp();
        press(c.keys);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mainCamera.position.x, c.position.x);
        EXPECT_EQ(mainCamera.position.y, c.position.y);
        EXPECT_EQ(mainCamera.position.z, c.position.z);
        EXPECT_EQ(mainCamera.heading, c.heading);
        EXPECT_EQ(mainCamera.pitch, c.pitch);
        EXPECT_EQ(mainCamera.bank, c.bank);
        EXPECT_EQ(mainCamera.nearPlane, c.nearPlane);
        EXPECT_EQ(mainCamera.farPlane, c.farPlane);
        EXPECT_EQ(tweakMode, 1) << "a flight key turns tweak mode on";
        EXPECT_EQ(mainCamera.dirty, 1);
        EXPECT_EQ(std::memcmp(&tweakCamera.position, &mainCamera.position, sizeof(Vec3)), 0);
        EXPECT_EQ(readLog(), "") << "silently";
    }
    EXPECT_NEAR(near3, 0.1 * 3.375, 1e-7);
    EXPECT_NEAR(turnShift, 0.01f, 1e-9);
}

TEST_F(CameraTest, MovementFollowsTheViewRotationColumns)
{
    mainCamera.heading = 0.5f;
    mainCamera.pitch = -0.3f;
    mainCamera.bank = 1.2f;
    Mat4 r, v;
    makeViewTransform(r, v, {0, 0, 0}, 0.5f, -0.3f, 1.2f);
    press({{GLFW_KEY_W, 0}});
    // W without modifiers moves by 1, so from the origin the position equals elements 8 to 10
    // themselves. With no rotation these are 0, 0, 1, which agrees with the W row of KeyTable.
    EXPECT_EQ(mainCamera.position.x, r.m[8]);
    EXPECT_EQ(mainCamera.position.y, r.m[9]);
    EXPECT_EQ(mainCamera.position.z, r.m[10]);
    // Back to the origin, so that the next press shows only its own displacement. Q goes against
    // elements 4 to 6, the direction in which E moves.
    mainCamera.position = {0, 0, 0};
    press({{GLFW_KEY_Q, 0}});
    EXPECT_EQ(mainCamera.position.x, -r.m[4]);
    EXPECT_EQ(mainCamera.position.y, -r.m[5]);
    EXPECT_EQ(mainCamera.position.z, -r.m[6]);
}

TEST_F(CameraTest, IgnoredKeysAndActions)
{
    const Camera before = mainCamera;
    onKey(nullptr, GLFW_KEY_W, 0, GLFW_RELEASE, 0);
    onKey(nullptr, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
    onKey(nullptr, GLFW_KEY_TAB, 0, GLFW_PRESS, GLFW_MOD_ALT);
    onKey(nullptr, GLFW_KEY_TAB, 0, GLFW_PRESS, GLFW_MOD_ALT | GLFW_MOD_SHIFT);
    EXPECT_EQ(std::memcmp(&before, &mainCamera, sizeof before), 0);
    EXPECT_EQ(tweakMode, -1);
    EXPECT_EQ(readLog(), "");

    // A repeat moves like a press.
    onKey(nullptr, GLFW_KEY_D, 0, GLFW_REPEAT, 0);
    EXPECT_EQ(mainCamera.position.x, 1.0f);
}

TEST_F(CameraTest, TabTogglesAndRestoresTheTweakCamera)
{
    onKey(nullptr, GLFW_KEY_TAB, 0, GLFW_PRESS, 0);
    EXPECT_EQ(tweakMode, 1);
    EXPECT_EQ(mainCamera.position.z, 0.0f) << "entering does not move the camera";
    EXPECT_EQ(readLog(), CONTROLS);

    press({{GLFW_KEY_W, 0}, {GLFW_KEY_W, 0}});
    clearLog();
    onKey(nullptr, GLFW_KEY_TAB, 0, GLFW_PRESS, 0);
    EXPECT_EQ(tweakMode, 0);
    // The help text is printed on leaving as well as on entering, with the exit line after it.
    EXPECT_EQ(readLog(), std::string(CONTROLS) + EXITING);
    EXPECT_EQ(mainCamera.position.z, 2.0f);

    // The sequencer takes the camera over; the next Tab puts back the flown camera.
    mainCamera.position = {7, 8, 9};
    mainCamera.dirty = 0;
    setCameraPosition(5, 5, 5);
    EXPECT_EQ(mainCamera.position.x, 5.0f) << "setters work outside tweak mode";
    clearLog();
    onKey(nullptr, GLFW_KEY_TAB, 0, GLFW_PRESS, 0);
    EXPECT_EQ(tweakMode, 1);
    EXPECT_EQ(readLog(), CONTROLS);
    // The 0 and 2 come from the two W presses flown earlier, not from the 7, 8, 9 or 5, 5, 5
    // written while tweak mode was off.
    EXPECT_EQ(mainCamera.position.x, 0.0f);
    EXPECT_EQ(mainCamera.position.z, 2.0f);
    EXPECT_EQ(mainCamera.dirty, 1);
}

TEST_F(CameraTest, SettersHonourTweakMode)
{
    setCameraDegrees(1, 2, 3, 90, 45, 180, 0.5f, 100, 60);
    // The expected value repeats the conversion in the same order, multiplication before division,
    // because EXPECT_EQ allows no rounding difference.
    EXPECT_EQ(mainCamera.heading, 90.0f * PI_APPROX / 180.0f);
    EXPECT_EQ(mainCamera.pitch, 45.0f * PI_APPROX / 180.0f);
    EXPECT_EQ(mainCamera.bank, 180.0f * PI_APPROX / 180.0f);
    EXPECT_EQ(mainCamera.position.z, 3.0f);
    EXPECT_EQ(mainCamera.fieldOfView, 60.0f);

    tweakMode = 1;
    const float record[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    setCameraFromRecord(record);
    setCameraPosition(4, 4, 4);
    setCameraAngles(4, 4, 4);
    // All three calls above were ignored: position and heading still hold the values set before
    // tweak mode was turned on.
    EXPECT_EQ(mainCamera.position.x, 1.0f);
    EXPECT_EQ(mainCamera.heading, 90.0f * PI_APPROX / 180.0f);
    setCameraLens(1, 2, 3);
    EXPECT_EQ(mainCamera.nearPlane, 1.0f) << "the lens is set in every mode";
    EXPECT_EQ(mainCamera.fieldOfView, 3.0f);

    // Setters write through the current camera pointer, so the record lands in this local one. The
    // pointer must be moved away before the test returns and the local is gone.
    Camera other = {};
    setCurrentCamera(&other);
    EXPECT_EQ(getCurrentCamera(), &other);
    tweakMode = 0;
    setCameraFromRecord(record);
    EXPECT_EQ(other.position.x, 9.0f);
    EXPECT_EQ(other.dirty, 1);
    setCurrentCamera(nullptr);
    setCameraPosition(1, 1, 1);
    onKey(nullptr, GLFW_KEY_W, 0, GLFW_PRESS, 0); // nothing to move: no crash
    setCurrentCamera(&mainCamera);
}

TEST_F(CameraTest, MatricesRebuildOnlyWhenDirty)
{
    mainCamera.position = {1, 2, 3};
    // The start values left dirty at 1, so this first call builds the matrices from the position
    // written directly above.
    updateCameraMatrices();
    EXPECT_EQ(mainCamera.dirty, 0);
    Mat4 rotation, view, projection;
    makeViewTransform(rotation, view, {1, 2, 3}, 0, 0, 0);
    makePerspective(projection, 70, 0.1f, 500, 0.5625f);
    EXPECT_EQ(std::memcmp(&view, &mainCamera.view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&rotation, &mainCamera.viewRotation, sizeof rotation), 0);
    EXPECT_EQ(std::memcmp(&projection, &mainCamera.projection, sizeof projection), 0);

    // Writing a field directly does not set dirty. The view therefore stays as it was until the
    // flag is raised by hand below.
    mainCamera.position = {50, 50, 50};
    updateCameraMatrices();
    EXPECT_EQ(std::memcmp(&view, &mainCamera.view, sizeof view), 0) << "clean: kept";
    mainCamera.dirty = 1;
    updateCameraMatrices();
    // With zero angles the view's translation is the negated position, so x = 50 gives -50.
    EXPECT_EQ(mainCamera.view.m[12], -50.0f);
}
