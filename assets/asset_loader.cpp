#include "assets/asset_loader.h"

#include <GL/glew.h>

#include "assets/asset_prefetch.h"
#include "assets/mesh.h"
#include "base/clock.h"
#include "base/log.h"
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
