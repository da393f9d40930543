/*
 * Builds the rows of an asset table and turns a row's spec into the files to read for it. The row
 * makers store a loader and unloader cast to one common type, and the kind functions recognise a
 * row by comparing those same casts. assetRowFiles splits the spec into the two global path
 * buffers, puts the data directory in front of each part in place and hands out pointers into
 * them. A list therefore holds until the next split, and since no lock guards the buffers, calls
 * from two threads must not overlap.
 */
#include "assets/asset_row.h"

#include <cstring>

#include "assets/mesh.h"
#include "base/log.h" // Required for: logMessage

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
char assetPathFirst[DATA_PATH_SIZE];
char assetPathSecond[DATA_PATH_SIZE];

//----------------------------------------------------------------------------------
// Rows and kinds
//----------------------------------------------------------------------------------
// Cast by way of void (*)(), the generic function pointer type (no cast warning); every
// call casts back to the function's own type.
template <typename Function>
static AssetLoader asLoader(Function function)
{
    return reinterpret_cast<AssetLoader>(reinterpret_cast<void (*)()>(function));
}

template <typename Function>
static AssetUnloader asUnloader(Function function)
{
    return reinterpret_cast<AssetUnloader>(reinterpret_cast<void (*)()>(function));
}

// Both the row maker and assetKind go through this function, so the stored pointer and the
// compared one come from the same cast.
static AssetLoader shaderLoader()
{
    return asLoader(loadShaderPair);
}
static AssetLoader meshLoader()
{
    return asLoader(loadMesh);
}
static AssetLoader textureLoader()
{
    return asLoader(loadTexture);
}

AssetEntry shaderAsset(ShaderProgram* target, const char* spec)
{
    return {target, spec, nullptr, shaderLoader(), asUnloader(freeShaderProgram)};
}

AssetEntry meshAsset(Mesh* target, const char* spec, ShaderProgram* param)
{
    return {target, spec, param, meshLoader(), asUnloader(freeMesh)};
}

AssetEntry textureAsset(Texture* target, const char* spec)
{
    return {target, spec, nullptr, textureLoader(), asUnloader(freeTexture)};
}

// The loader's address is the row's only kind tag: replacing it with a wrapper turns the kind into
// 0.
int assetKind(const AssetEntry* entry)
{
    if (entry->loader == shaderLoader())
        return ASSET_SHADERS;
    if (entry->loader == meshLoader())
        return ASSET_MESHES;
    if (entry->loader == textureLoader())
        return ASSET_TEXTURES;
    return 0;
}

int assetUnloaderKind(const AssetEntry* entry)
{
    if (entry->unloader == asUnloader(freeShaderProgram))
        return ASSET_SHADERS;
    if (entry->unloader == asUnloader(freeMesh))
        return ASSET_MESHES;
    if (entry->unloader == asUnloader(freeTexture))
        return ASSET_TEXTURES;
    return 0;
}

//----------------------------------------------------------------------------------
// Path buffers and files
//----------------------------------------------------------------------------------
int splitAssetSpec(const AssetEntry* entry)
{
    // A null spec counts as an empty one: it gives 0 and two empty buffers.
    const char* spec = entry->spec ? entry->spec : "";
    const char* bar = std::strchr(spec, '|');
    // For "a.vs|b.fs" both lengths are 4. The first bar splits, so a further one stays in the
    // second part.
    size_t firstLength = bar ? (size_t)(bar - spec) : std::strlen(spec);
    size_t secondLength = bar ? std::strlen(bar + 1) : 0;
    // Cleared before the length check, so a refused spec leaves no path of an earlier row behind.
    assetPathFirst[0] = 0;
    assetPathSecond[0] = 0;
    if (firstLength >= sizeof(assetPathFirst) || secondLength >= sizeof(assetPathSecond))
        return -1;
    std::memcpy(assetPathFirst, spec, firstLength);
    assetPathFirst[firstLength] = 0;
    if (!bar)
        return 0;
    // The extra byte copies the terminator.
    std::memcpy(assetPathSecond, bar + 1, secondLength + 1);
    return 1;
}

// Stores the pointer, not a copy of the text; the callers add at most two files to a list.
static void addFile(AssetRowFiles* files, const char* path, int kind)
{
    files->paths[files->count] = path;
    files->kinds[files->count] = kind;
    ++files->count;
}

int assetRowFiles(const AssetEntry* entry, AssetRowFiles* files)
{
    files->count = 0;
    int split = splitAssetSpec(entry);
    if (split < 0) {
        logMessage("path too long, not loaded: <%s>\n", entry->spec);
        return 0;
    }
    int kind = assetKind(entry);
    if (split == 1) {
        // Both parts are prefixed before either is added, so a row lists its two files or none.
        if (kind == ASSET_SHADERS && prefixDataDir(assetPathFirst) && prefixDataDir(assetPathSecond)) {
            addFile(files, assetPathFirst, ASSET_SHADERS);
            addFile(files, assetPathSecond, ASSET_SHADERS);
        } else if (kind == ASSET_MESHES && prefixDataDir(assetPathSecond) && prefixDataDir(assetPathFirst)) {
            // The texture comes first: the mesh's slot 0 is set after loadMesh empties it.
            addFile(files, assetPathSecond, ASSET_TEXTURES);
            addFile(files, assetPathFirst, ASSET_MESHES);
        }
        return files->count;
    }
    if (kind == ASSET_SHADERS) {
        logMessage("shader row needs a vertex and a fragment file: <%s>\n", entry->spec);
        return 0;
    }
    // Kind 0 is passed on as it is and marks a file for the row's own loader.
    if (prefixDataDir(assetPathFirst))
        addFile(files, assetPathFirst, kind);
    return files->count;
}
