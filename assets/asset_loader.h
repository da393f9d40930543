// The asset table walk: rows naming a target variable, a file spec and the loader and unloader
// that handle it. loadAssets loads the rows in order behind a progress bar and runs the
// descriptor's processing step; unloadAssets releases them and runs its release step.
#pragma once

#include "assets/descriptor.h"
#include "assets/shader.h"
#include "assets/texture.h"

struct Mesh;

// Bit mask over the row kinds, recognised by a row's loader. 0 selects every row.
enum AssetKind {
    ASSET_SHADERS = 1,   // loadShaderPair
    ASSET_MESHES = 2,    // loadMesh
    ASSET_TEXTURES = 4,  // loadTexture
};
constexpr int ASSET_ALL = ASSET_SHADERS | ASSET_MESHES | ASSET_TEXTURES;

// A row's loader and unloader in a common shape. The three real loaders have signatures of
// their own: rows store them cast to these, and the walk casts them back before calling, so
// each is only ever called through its own type. A loader of any other kind is called as is.
typedef void (*AssetLoader)(void* target, const char* path);
typedef void (*AssetUnloader)(void* target);

struct AssetEntry {
    void* target;            // Mesh, or int holding a ShaderProgram or Texture; null ends the table
    const char* spec;        // "file" or "first|second", relative to the data directory
    ShaderProgram* param;    // mesh rows: the program to draw the mesh with; else ignored
    AssetLoader loader;
    AssetUnloader unloader;
};

// Rows of the three kinds, with their loader and unloader filled in.
AssetEntry shaderAsset(ShaderProgram* target, const char* spec);
AssetEntry meshAsset(Mesh* target, const char* spec, ShaderProgram* param = nullptr);
AssetEntry textureAsset(Texture* target, const char* spec);

// The kind bit of a row (0 for a loader that is none of the three).
int assetKind(const AssetEntry* entry);

// The two path buffers of the walk: the whole spec or its part before the first '|', and
// the part after it.
extern char assetPathFirst[DATA_PATH_SIZE];
extern char assetPathSecond[DATA_PATH_SIZE];

// 1 when the row's spec holds a '|', 0 when it does not (the whole of it is then in the first
// buffer). -1 when a part does not fit its buffer: both buffers are left empty.
int splitAssetSpec(const AssetEntry* entry);

// Called after each selected row with the share of the whole table walked so far (skipped
// rows count too); start-up sets it to show the progress bar. Null: nothing is shown.
extern void (*assetProgress)(float fraction);

void loadAssets(int mask);
void unloadAssets(int mask);
void reloadAssets(int mask);

// What reloadAssetFile did: rows that named the file, and those of them that kept what they
// had because the file did not load (the loader has logged why).
struct AssetReloadResult {
    int rows;
    int failed;
};

// Reloads in place every row of the kinds in mask (0 for all) whose spec names file (a name
// relative to the data directory, either part of a spec). A shader row's new program takes
// the old one's place in the row and in every mesh of the table; a mesh row keeps its pose,
// texture slots and program and runs the descriptor's processMesh; a texture row replaces
// its texture. The old GL objects are deleted only once the new ones are in.
AssetReloadResult reloadAssetFile(const char* file, int mask);
