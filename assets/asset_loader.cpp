#include "assets/asset_loader.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

#include "assets/asset_prefetch.h"
#include "assets/mesh.h"
#include "base/clock.h"  // Required for: currentNanoseconds
#include "base/log.h"    // Required for: logMessage, checkGlError
#include "base/timing.h" // Required for: the load time of each row kind

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
void (*assetProgress)(float fraction) = nullptr;

static const char* const SEPARATOR = " --------------------------------------------------\n";

//----------------------------------------------------------------------------------
// Rows
//----------------------------------------------------------------------------------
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
// Loading
//----------------------------------------------------------------------------------
// The whole row's loading step. A row whose files cannot be named has been reported and
// loads nothing; the row still counts for the progress bar.
static void loadRow(AssetEntry* entry)
{
    AssetRowFiles files;
    if (assetRowFiles(entry, &files) == 0)
        return;
    switch (assetKind(entry)) {
    case ASSET_SHADERS:
        *(ShaderProgram*)entry->target = loadShaderProgram(files.paths[0], files.paths[1], 0);
        break;
    case ASSET_MESHES: {
        Mesh* mesh = (Mesh*)entry->target;
        if (files.count == 1) {
            loadMesh(mesh, files.paths[0]);
            break;
        }
        // The texture comes first; loadMesh empties every slot, so slot 0 is set after it.
        Texture texture = loadTexture(nullptr, files.paths[0]);
        if (loadMesh(mesh, files.paths[1])) {
            mesh->textures[0] = texture;
        } else if (texture > 0) {
            GLuint name = (GLuint)texture;
            glDeleteTextures(1, &name);
        }
        break;
    }
    case ASSET_TEXTURES:
        loadTexture((Texture*)entry->target, files.paths[0]);
        break;
    default:
        if (entry->loader)
            entry->loader(entry->target, files.paths[0]);
        break;
    }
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
// The textures of the rows that filled slots 1 and up of this mesh, whatever the mask: once
// freeMesh has emptied the slots nobody could delete them any more (a reload would leak them).
static void releaseSlotTextureRows(AssetEntry* table, int rowCount, Mesh* mesh)
{
    for (int i = 0; i < rowCount; ++i) {
        if (assetUnloaderKind(&table[i]) != ASSET_TEXTURES)
            continue;
        for (int slot = 1; slot < MESH_TEXTURE_SLOTS; ++slot)
            if (table[i].target == &mesh->textures[slot])
                freeTexture(&mesh->textures[slot]);
    }
}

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
        switch (assetUnloaderKind(entry)) {
        case ASSET_MESHES: {
            // freeMesh empties the slots without deleting them; slot 0 was loaded by this row,
            // the other slots by the texture rows that name them.
            Mesh* mesh = (Mesh*)entry->target;
            GLuint name = (GLuint)mesh->textures[0];
            glDeleteTextures(1, &name);
            checkGlError();
            releaseSlotTextureRows(table, rowCount, mesh);
            freeMesh(mesh);
            break;
        }
        case ASSET_SHADERS:
            freeShaderProgram((ShaderProgram*)entry->target);
            break;
        case ASSET_TEXTURES:
            freeTexture((Texture*)entry->target);
            break;
        default:
            if (entry->unloader)
                entry->unloader(entry->target);
            break;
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
// Bit i set when the row's file i is the one at path.
static int namedFiles(const AssetRowFiles& files, const char* path)
{
    int named = 0;
    for (int i = 0; i < files.count; ++i)
        if (std::strcmp(files.paths[i], path) == 0)
            named |= 1 << i;
    return named;
}

// The data file's path as the rows name it. A name too long for that names no row; it is
// refused without the message dataPath would log for every such file seen.
static bool rowPath(char path[DATA_PATH_SIZE], const char* file)
{
    const char* dir = currentDescriptor && currentDescriptor->dataDir ? currentDescriptor->dataDir : "";
    return std::strlen(dir) + std::strlen(file) < (size_t)DATA_PATH_SIZE && dataPath(path, file);
}

int assetTableReads(const char* file)
{
    char path[DATA_PATH_SIZE];
    if (!rowPath(path, file))
        return 0;
    for (const AssetEntry* entry = currentAssetTable; entry && entry->target; ++entry) {
        AssetRowFiles files;
        if (assetRowFiles(entry, &files) > 0 && namedFiles(files, path))
            return 1;
    }
    return 0;
}

static bool isLinkedProgram(ShaderProgram program)
{
    if (program <= 0 || !glIsProgram((GLuint)program))
        return false;
    GLint linked = 0;
    glGetProgramiv((GLuint)program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

static int reloadShaderRow(AssetEntry* entry, const AssetRowFiles& files)
{
    ShaderProgram fresh = loadShaderProgram(files.paths[0], files.paths[1], 0);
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

// The row's named files, reloaded; 1 when every one loaded. A mesh row's texture goes into
// the mesh's slot 0; a row of another loader is not reloaded.
static int reloadRowFiles(AssetEntry* entry, const AssetRowFiles& files, int named)
{
    int kind = assetKind(entry);
    if (kind == ASSET_SHADERS)
        return reloadShaderRow(entry, files);
    int ok = 1;
    for (int i = 0; i < files.count; ++i) {
        if (!(named & (1 << i)))
            continue;
        if (files.kinds[i] == ASSET_MESHES)
            ok &= reloadMeshGeometry(entry, files.paths[i]);
        else if (files.kinds[i] == ASSET_TEXTURES && kind == ASSET_MESHES)
            ok &= reloadTextureInto(&((Mesh*)entry->target)->textures[0], files.paths[i]);
        else if (files.kinds[i] == ASSET_TEXTURES)
            ok &= reloadTextureInto((Texture*)entry->target, files.paths[i]);
        else
            ok = 0;
    }
    return ok;
}

AssetReloadResult reloadAssetFile(const char* file, int mask)
{
    AssetReloadResult result = {0, 0};
    char path[DATA_PATH_SIZE];
    if (!rowPath(path, file))
        return result;
    for (AssetEntry* entry = currentAssetTable; entry && entry->target; ++entry) {
        if (!isSelected(entry, mask))
            continue;
        AssetRowFiles files;
        if (assetRowFiles(entry, &files) == 0)
            continue;
        int named = namedFiles(files, path);
        if (!named)
            continue;
        logMessage("reloading <%s>\n", entry->spec);
        ++result.rows;
        if (!reloadRowFiles(entry, files, named))
            ++result.failed;
        checkGlError();
    }
    return result;
}
