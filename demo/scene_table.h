// The scene choice: one row per value of the scene track, saying what a frame of that scene
// poses, which 3D scene it renders, which picture goes over it and whether the production can
// end there. The sequencer plays it every frame; the benchmarks' report names scenes by it.
#pragma once

#include "assets/texture.h" // Required for: Texture

// A picture over the scene, in drawOverlay's terms. A scrolling picture rises with the part
// track (its centre at y + part); a still one shows only on its row's exact scene value.
struct ScenePicture {
    const Texture* texture; // null: no picture
    float x, y, width, height;
    unsigned int colour;
    int blendMode;
    int scrolls;
};

struct SceneRow {
    int number;                            // the scene track's value, truncated
    const char* kind;                      // what it shows, for reports
    void (*pose)(float scene, float part); // places and animates its meshes; null: none
    void (*prepare)(int pass);             // with draw, the 3D scene for renderScene; null: none
    void (*draw)(void* capturePoint, int face);
    ScenePicture picture;
    int ends; // the production ends here once part reads exactly -1
};

extern const SceneRow SCENE_TABLE[];
extern const int SCENE_TABLE_SIZE;

// The row of a scene number; null for a number that draws nothing.
const SceneRow* findScene(int number);
