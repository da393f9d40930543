#include "demo/scene_table.h"

#include <cmath>

#include "base/demo_clock.h" // Required for: demoTime
#include "assets/mesh.h"     // Required for: Mesh, animateMesh
#include "demo/asset_table.h"
#include "demo/scenes.h"
#include "demo/sequencer.h"
#include "render/material.h" // Required for: Mesh, BLEND_ADD, BLEND_OPAQUE

//----------------------------------------------------------------------------------
// Pose callbacks
//----------------------------------------------------------------------------------

// 1.5708 as the nearest single-precision value.
static const float QUARTER_TURN = 1.5708f;

static void place(Mesh* mesh, Vec3 position, float heading)
{
    mesh->position = position;
    mesh->heading = heading;
    mesh->pitch = 0.0f;
    mesh->bank = 0.0f;
    mesh->dirty = 1;
}

// The fractional part of part is the phase of the dance loop.
static void animateDancer(Mesh* dancer, float part)
{
    if (dancer->frameCount == 0 || !std::isfinite(part))
        return; // not loaded, or no phase to show
    float phase = (float)std::fmod((double)part, 1.0);
    animateMesh(dancer, phase * (float)dancer->frameCount);
}

// One dancer on the plaza, the others out of sight below the city.
static void poseCity(float scene, float part)
{
    int k = cityDancerIndex(scene);
    animateDancer(&casualMeshes[k], part);
    for (Mesh& dancer : casualMeshes)
        place(&dancer, Vec3{0.0f, -1000.0f, 0.0f}, -QUARTER_TURN);
    place(&casualMeshes[k], Vec3{0.0f, 0.0f, 0.0f}, QUARTER_TURN);
}

static void poseTvDancer(float scene, float part)
{
    animateDancer(&casualMeshes[0], part);
    place(&casualMeshes[0], Vec3{0.0f, 0.0f, 0.0f}, QUARTER_TURN);
}

static void poseBalls(float scene, float part)
{
    // One animation frame per second of demo time, looping.
    if (bigmanMesh.frameCount > 0)
        animateMesh(&bigmanMesh, (float)std::fmod((double)demoTime, (double)(float)bigmanMesh.frameCount));
    place(&ballsMesh, Vec3{0.0f, 0.0f, 0.0f}, 0.0f);
}

//----------------------------------------------------------------------------------
// The table
//----------------------------------------------------------------------------------

constexpr ScenePicture NO_PICTURE = {};

// Added over the city, untinted.
static constexpr ScenePicture cityPicture(const Texture* texture, float x, float y, float width, float height)
{
    return ScenePicture{texture, x, y, width, height, 0xFFFFFF00u, BLEND_ADD, 0};
}

const SceneRow SCENE_TABLE[] = {
    {-3,
     "picture strip",
     nullptr,
     nullptr,
     nullptr,
     {&placeholderTexture, 0.5f, -1.0f, 1.0f, 4.0f, 0x0FFFFF80u, BLEND_OPAQUE, 1},
     0},
    {-1, "end", nullptr, nullptr, nullptr, NO_PICTURE, 1},
    {1, "city", poseCity, prepareCityScene, drawCityScene, NO_PICTURE, 0},
    {2, "city", poseCity, prepareCityScene, drawCityScene, NO_PICTURE, 0},
    {3, "city", poseCity, prepareCityScene, drawCityScene, NO_PICTURE, 0},
    {4, "TVs + dancer", poseTvDancer, prepareTvScene, drawTvScene, NO_PICTURE, 0},
    {5, "city + picture", poseCity, prepareCityScene, drawCityScene, cityPicture(&logoTexture, 0.5f, 0.66f, 1.0f, 1.0f),
     0},
    {6, "city + picture", poseCity, prepareCityScene, drawCityScene,
     cityPicture(&bounceTexture, 0.33f, 0.5f, 0.6f, 0.6f), 0},
    {7, "city + picture", poseCity, prepareCityScene, drawCityScene,
     cityPicture(&creditsTexture, 0.5f, 0.5f, 1.0f, 1.0f), 0},
    {10, "balls", poseBalls, prepareBallsScene, drawBallsScene, NO_PICTURE, 0},
    {11, "TVs", nullptr, prepareTvScene, drawTvScene, NO_PICTURE, 0},
};

const int SCENE_TABLE_SIZE = (int)(sizeof SCENE_TABLE / sizeof SCENE_TABLE[0]);

const SceneRow* findScene(int number)
{
    for (const SceneRow& row : SCENE_TABLE)
        if (row.number == number)
            return &row;
    return nullptr;
}
