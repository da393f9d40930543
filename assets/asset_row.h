// The rows of an asset table: a target variable, a file spec and the loader and unloader that
// handle it, and which files a row's loader reads, in which order. The table walk and the
// read-ahead worker both go by assetRowFiles, so they read the same files in the same order.
#pragma once

#include "assets/descriptor.h"
#include "assets/shader.h"
#include "assets/texture.h"

struct Mesh;

// Bit mask over the row kinds, recognised by a row's loader. 0 selects every row.
enum AssetKind {
    ASSET_SHADERS = 1,  // loadShaderPair
    ASSET_MESHES = 2,   // loadMesh
    ASSET_TEXTURES = 4, // loadTexture
};
constexpr int ASSET_ALL = ASSET_SHADERS | ASSET_MESHES | ASSET_TEXTURES;

// A row's loader and unloader in a common shape. The three real loaders have signatures of
// their own: rows store them cast to these, and the walk casts them back before calling, so
// each is only ever called through its own type. A loader of any other kind is called as is.
typedef void (*AssetLoader)(void* target, const char* path);
typedef void (*AssetUnloader)(void* target);

struct AssetEntry {
    void* target;         // Mesh, or int holding a ShaderProgram or Texture; null ends the table
    const char* spec;     // "file" or "first|second", relative to the data directory
    ShaderProgram* param; // mesh rows: the program to draw the mesh with; else ignored
    AssetLoader loader;
    AssetUnloader unloader;
};

// Rows of the three kinds, with their loader and unloader filled in.
AssetEntry shaderAsset(ShaderProgram* target, const char* spec);
AssetEntry meshAsset(Mesh* target, const char* spec, ShaderProgram* param = nullptr);
AssetEntry textureAsset(Texture* target, const char* spec);

// The kind bit of a row (0 for a loader that is none of the three).
int assetKind(const AssetEntry* entry);
// The kind bit of the row's unloader, by the same rule (0 for another or none).
int assetUnloaderKind(const AssetEntry* entry);

// The two path buffers of the walk: the whole spec or its part before the first '|', and
// the part after it.
extern char assetPathFirst[DATA_PATH_SIZE];
extern char assetPathSecond[DATA_PATH_SIZE];

// 1 when the row's spec holds a '|', 0 when it does not (the whole of it is then in the first
// buffer). -1 when a part does not fit its buffer: both buffers are left empty.
int splitAssetSpec(const AssetEntry* entry);

// The files of one row, in the order its loader reads them.
struct AssetRowFiles {
    int count;
    const char* paths[2]; // into the walk's path buffers, the data directory in front
    int kinds[2];         // the reader: ASSET_SHADERS, ASSET_MESHES, ASSET_TEXTURES, or 0 for
                          // the row's own loader
};

// Splits and prefixes the row's spec and lists its files: a shader row "vertex|fragment" its
// two sources; a mesh row "mesh|texture" the texture, then the mesh; a mesh, texture or other
// row without '|' its one file. Logs why a row reads nothing (a spec too long for the buffers,
// a shader row without its second file, a path too long for the data directory); a texture
// or other row holding '|' reads nothing without a message. Returns the count.
int assetRowFiles(const AssetEntry* entry, AssetRowFiles* files);
