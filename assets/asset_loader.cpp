#include "assets/asset_loader.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

#include "assets/asset_prefetch.h"
#include "assets/mesh.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/timing.h" // Required for: the load time of each row kind

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
char assetPathFirst[DATA_PATH_SIZE];
char assetPathSecond[DATA_PATH_SIZE];
void (*assetProgress)(float fraction) = nullptr;

static const char* const SEPARATOR = " --------------------------------------------------\n";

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

static AssetLoader shaderLoader() { return asLoader(loadShaderPair); }
static AssetLoader meshLoader() { return asLoader(loadMesh); }
static AssetLoader textureLoader() { return asLoader(loadTexture); }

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

static bool isSelected(const AssetEntry* entry, int mask)
{
    return mask == 0 || (assetKind(entry) & mask) != 0;
}

static int countRows(const AssetEntry* table)
{
    int count = 0;
    while (table && table[count].target)
        ++count;
    return count;
}

//----------------------------------------------------------------------------------
// Path buffers
//----------------------------------------------------------------------------------
int splitAssetSpec(const AssetEntry* entry)
{
    const char* spec = entry->spec ? entry->spec : "";
    const char* bar = std::strchr(spec, '|');
    size_t firstLength = bar ? (size_t)(bar - spec) : std::strlen(spec);
    size_t secondLength = bar ? std::strlen(bar + 1) : 0;
    assetPathFirst[0] = 0;
    assetPathSecond[0] = 0;
    if (firstLength >= sizeof(assetPathFirst) || secondLength >= sizeof(assetPathSecond))
        return -1;
    std::memcpy(assetPathFirst, spec, firstLength);
    assetPathFirst[firstLength] = 0;
    if (!bar)
        return 0;
    std::memcpy(assetPathSecond, bar + 1, secondLength + 1);
    return 1;
}

//----------------------------------------------------------------------------------
// Loading
//----------------------------------------------------------------------------------
// The whole row's loading step. Paths that do not fit their buffer have been reported and
// load nothing; the row still counts for the progress bar.
static void loadRow(AssetEntry* entry)
{
    int split = splitAssetSpec(entry);
    if (split < 0) {
        logMessage("path too long, not loaded: <%s>\n", entry->spec);
        return;
    }
    int kind = assetKind(entry);
    if (split == 1) {
        if (kind == ASSET_SHADERS) {
            if (!prefixDataDir(assetPathFirst) || !prefixDataDir(assetPathSecond))
                return;
            *(ShaderProgram*)entry->target = loadShaderProgram(assetPathFirst, assetPathSecond, 0);
        } else if (kind == ASSET_MESHES) {
            if (!prefixDataDir(assetPathSecond) || !prefixDataDir(assetPathFirst))
                return;
            // The texture comes first; loadMesh empties every slot, so slot 0 is set after it.
            Texture texture = loadTexture(nullptr, assetPathSecond);
            Mesh* mesh = (Mesh*)entry->target;
            if (loadMesh(mesh, assetPathFirst)) {
                mesh->textures[0] = texture;
            } else if (texture > 0) {
                GLuint name = (GLuint)texture;
                glDeleteTextures(1, &name);
            }
        }
        // A texture row holding a '|' loads nothing.
        return;
    }
    if (kind == ASSET_SHADERS) {
        logMessage("shader row needs a vertex and a fragment file: <%s>\n", entry->spec);
        return;
    }
    if (!prefixDataDir(assetPathFirst))
        return;
    if (kind == ASSET_MESHES)
        loadMesh((Mesh*)entry->target, assetPathFirst);
    else if (kind == ASSET_TEXTURES)
        loadTexture((Texture*)entry->target, assetPathFirst);
    else if (entry->loader)
        entry->loader(entry->target, assetPathFirst);
}

// Rows of no known kind count with the walk itself.
static TimingStep rowTimingStep(const AssetEntry* entry)
{
    switch (assetKind(entry)) {
    case ASSET_SHADERS:
        return TIMING_LOAD_SHADERS;
    case ASSET_MESHES:
        return TIMING_LOAD_MESHES;
    case ASSET_TEXTURES:
        return TIMING_LOAD_TEXTURES;
    }
    return TIMING_LOAD_PROGRESS;
}

void loadAssets(int mask)
{
    AssetEntry* table = currentAssetTable;
    int rowCount = countRows(table);
    for (int i = 0; i < rowCount; ++i) {
        AssetEntry* entry = &table[i];
        if (!isSelected(entry, mask))
            continue;
        logMessage("loading <%s>\n", entry->spec);
        uint64_t rowStart = currentNanoseconds();
        loadRow(entry);
        addStepTime(rowTimingStep(entry), rowStart);
        checkGlError();
        if (entry->param && assetKind(entry) == ASSET_MESHES)
            ((Mesh*)entry->target)->program = *entry->param;
        if (assetProgress)
            assetProgress((float)(i + 1) / (float)rowCount);
    }
    // What was read ahead and not used (rows whose loader refused the path) goes now.
    finishAssetPrefetch();
    logMessage("loading complete!\n");
    if (mask != ASSET_SHADERS && mask != ASSET_TEXTURES) {
        uint64_t processStart = currentNanoseconds();
        if (currentDescriptor && currentDescriptor->processData)
            currentDescriptor->processData();
        addStepTime(TIMING_DATA_PROCESSING, processStart);
        logMessage("data processing complete!\n");
    }
    logMessage("%s", SEPARATOR);
}

//----------------------------------------------------------------------------------
// Unloading
//----------------------------------------------------------------------------------
void unloadAssets(int mask)
{
    checkGlError();
    AssetEntry* table = currentAssetTable;
    int rowCount = countRows(table);
    for (int i = 0; i < rowCount; ++i) {
        AssetEntry* entry = &table[i];
        if (!isSelected(entry, mask))
            continue;
        // Each unloader is called through its own type (see AssetLoader).
        AssetUnloader unloader = entry->unloader;
        if (unloader == asUnloader(freeMesh)) {
            // freeMesh empties the slots without deleting them; slot 0 was loaded by this row.
            Mesh* mesh = (Mesh*)entry->target;
            GLuint name = (GLuint)mesh->textures[0];
            glDeleteTextures(1, &name);
            checkGlError();
            freeMesh(mesh);
        } else if (unloader == asUnloader(freeShaderProgram)) {
            freeShaderProgram((ShaderProgram*)entry->target);
        } else if (unloader == asUnloader(freeTexture)) {
            freeTexture((Texture*)entry->target);
        } else if (unloader) {
            unloader(entry->target);
        }
        checkGlError();
    }
    if (mask != ASSET_SHADERS && mask != ASSET_TEXTURES && currentDescriptor && currentDescriptor->releaseData)
        currentDescriptor->releaseData();
}

void reloadAssets(int mask)
{
    unloadAssets(mask);
    loadAssets(mask);
}

//----------------------------------------------------------------------------------
// Reloading the rows that name one file
//----------------------------------------------------------------------------------
// The split spec's parts against a bare file name (the path buffers hold them unprefixed).
static int namedParts(const AssetEntry* entry, const char* file)
{
    int split = splitAssetSpec(entry);
    if (split < 0)
        return 0;
    int parts = std::strcmp(assetPathFirst, file) == 0 ? 1 : 0;
    if (split == 1 && std::strcmp(assetPathSecond, file) == 0)
        parts |= 2;
    return parts;
}

static bool isLinkedProgram(ShaderProgram program)
{
    if (program <= 0 || !glIsProgram((GLuint)program))
        return false;
    GLint linked = 0;
    glGetProgramiv((GLuint)program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

static int reloadShaderRow(AssetEntry* entry)
{
    if (splitAssetSpec(entry) != 1 || !prefixDataDir(assetPathFirst) || !prefixDataDir(assetPathSecond))
        return 0;
    ShaderProgram fresh = loadShaderProgram(assetPathFirst, assetPathSecond, 0);
    if (!isLinkedProgram(fresh)) {
        // A program that did not link is returned all the same; it is no use to anyone.
        if (fresh > 0)
            glDeleteProgram((GLuint)fresh);
        return 0;
    }
    ShaderProgram* target = (ShaderProgram*)entry->target;
    ShaderProgram old = *target;
    for (AssetEntry* row = currentAssetTable; row && row->target; ++row) {
        if (assetKind(row) != ASSET_MESHES)
            continue;
        Mesh* mesh = (Mesh*)row->target;
        // A row that failed at start-up held 0 or -1, which other meshes may hold for other
        // reasons; only the rows drawn with this program by name take it then.
        if ((old > 0 && mesh->program == old) || (old <= 0 && row->param == target))
            mesh->program = fresh;
    }
    *target = fresh;
    freeShaderProgram(&old);
    return 1;
}

// The new geometry goes in under the old mesh's pose, textures and program.
static int reloadMeshGeometry(AssetEntry* entry, const char* path)
{
    Mesh* mesh = (Mesh*)entry->target;
    Mesh fresh = {};
    if (!loadMesh(&fresh, path))
        return 0;
    fresh.position = mesh->position;
    fresh.heading = mesh->heading;
    fresh.pitch = mesh->pitch;
    fresh.bank = mesh->bank;
    fresh.dirty = 1;
    for (int slot = 0; slot < MESH_TEXTURE_SLOTS; ++slot)
        fresh.textures[slot] = mesh->textures[slot];
    if (entry->param)
        fresh.program = *entry->param;
    else if (mesh->program > 0)
        fresh.program = mesh->program;
    // freeMesh would take the program and the textures with it.
    if (mesh->vertexBuffer || mesh->indexBuffer)
        glDeleteBuffers(2, &mesh->vertexBuffer);
    std::free(mesh->vertices);
    std::free(mesh->indices);
    *mesh = fresh;
    if (currentDescriptor && currentDescriptor->processMesh)
        currentDescriptor->processMesh(mesh);
    return 1;
}

// Into *slot, deleting what it held once the new texture is there.
static int reloadTextureInto(Texture* slot, const char* path)
{
    Texture fresh = loadTexture(nullptr, path);
    if (fresh <= 0)
        return 0;
    Texture old = *slot;
    *slot = fresh;
    if (old > 0) {
        GLuint name = (GLuint)old;
        glDeleteTextures(1, &name);
    }
    return 1;
}

// The row's parts named by the file, reloaded; 1 when every one loaded.
static int reloadRowParts(AssetEntry* entry, int parts)
{
    int kind = assetKind(entry);
    if (kind == ASSET_SHADERS)
        return reloadShaderRow(entry);
    int split = splitAssetSpec(entry);
    int ok = 1;
    if ((parts & 1) && prefixDataDir(assetPathFirst)) {
        if (kind == ASSET_MESHES)
            ok &= reloadMeshGeometry(entry, assetPathFirst);
        else if (kind == ASSET_TEXTURES && split == 0)
            ok &= reloadTextureInto((Texture*)entry->target, assetPathFirst);
    }
    // The texture part of a mesh row goes into the mesh's slot 0 (a texture row with a '|'
    // loads nothing, now as at start-up). The first part's reload used the path buffers.
    if ((parts & 2) && kind == ASSET_MESHES && splitAssetSpec(entry) == 1 && prefixDataDir(assetPathSecond))
        ok &= reloadTextureInto(&((Mesh*)entry->target)->textures[0], assetPathSecond);
    return ok;
}

AssetReloadResult reloadAssetFile(const char* file, int mask)
{
    AssetReloadResult result = {0, 0};
    for (AssetEntry* entry = currentAssetTable; entry && entry->target; ++entry) {
        if (!isSelected(entry, mask))
            continue;
        int parts = namedParts(entry, file);
        if (!parts)
            continue;
        logMessage("reloading <%s>\n", entry->spec);
        ++result.rows;
        if (!reloadRowParts(entry, parts))
            ++result.failed;
        checkGlError();
    }
    return result;
}
