// The asset table's files read ahead on a worker thread.
#include "assets/asset_prefetch.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "assets/asset_row.h"
#include "assets/mipmaps.h"
#include "base/log.h"           // Required for: threadQuietMessages, setThreadLogQuiet
#include "base/threads.h"       // Required for: startThreadOrRunHere
#include "common/tga/src/tga.h" // Required for: setTgaReportsQuiet

// Files listed per start; rows beyond are loaded as they come.
constexpr int PREFETCH_MAX_FILES = 128;
// Decoded data waiting for its loader; above it the worker waits until the loader catches up.
constexpr size_t PREFETCH_HELD_BYTES = size_t(256) << 20;
// Pictures with a longer side are left to the loader, so one bad header cannot make the
// worker hold gigabytes beside the loader's own copy.
constexpr int PREFETCH_MAX_SIDE = 4096;

enum PrefetchState {
    PREFETCH_WAITING, // listed, not read yet (or being read)
    PREFETCH_READY,
    PREFETCH_FAILED, // the loader reads it and reports what is wrong
    PREFETCH_TAKEN,  // handed over, or passed by the walk
};

struct PrefetchFile {
    char path[DATA_PATH_SIZE];
    PrefetchKind kind;
    PrefetchState state;
    size_t bytes;
    TextureImage image;
    uint8_t* chain;
    MeshData mesh;
};

static struct {
    std::mutex lock;
    std::condition_variable changed;
    std::thread worker;
    bool running;
    bool stopping;
    PrefetchFile files[PREFETCH_MAX_FILES];
    int count;
    size_t heldBytes;
} prefetch;

//----------------------------------------------------------------------------------
// Listing
//----------------------------------------------------------------------------------
static void listFile(const char* path, PrefetchKind kind)
{
    if (prefetch.count >= PREFETCH_MAX_FILES)
        return;
    PrefetchFile& file = prefetch.files[prefetch.count++];
    std::memset(&file, 0, sizeof file);
    std::memcpy(file.path, path, std::strlen(path) + 1);
    file.kind = kind;
    file.state = PREFETCH_WAITING;
}

// The files a row's loader will read, in the order it reads them, with the loader's own paths
// (in its buffers: no walk runs yet). Shader sources and other loaders' files are not read ahead.
static void listRow(const AssetEntry* entry)
{
    AssetRowFiles files;
    int count = assetRowFiles(entry, &files);
    for (int i = 0; i < count; ++i) {
        if (files.kinds[i] == ASSET_MESHES)
            listFile(files.paths[i], PREFETCH_MESH);
        else if (files.kinds[i] == ASSET_TEXTURES)
            listFile(files.paths[i], isTgaTextureName(files.paths[i]) ? PREFETCH_TGA : PREFETCH_JPEG);
    }
}

//----------------------------------------------------------------------------------
// Worker
//----------------------------------------------------------------------------------
static void freeFileData(PrefetchFile& file)
{
    std::free(file.image.pixels);
    std::free(file.chain);
    std::free(file.mesh.vertices);
    std::free(file.mesh.indices);
    file.image.pixels = nullptr;
    file.chain = nullptr;
    file.mesh.vertices = nullptr;
    file.mesh.indices = nullptr;
}

// Reads one file into result; false when anything was (or would have been) reported.
static bool readAhead(PrefetchFile& result)
{
    if (result.kind == PREFETCH_MESH) {
        if (!readMeshFile(&result.mesh, result.path))
            return false;
        result.bytes = size_t(result.mesh.vertexCount) * (result.mesh.frameCount + 1) * sizeof(MeshVertex) +
                       size_t(result.mesh.triangleCount) * 3 * sizeof(uint16_t);
        return threadQuietMessages() == 0;
    }
    if (!decodeTextureImage(result.path, result.kind == PREFETCH_TGA, &result.image, PREFETCH_MAX_SIDE))
        return false;
    const TextureImage& image = result.image;
    result.chain = buildMipmapChain(image.pixels, image.width, image.height);
    if (!result.chain && (image.width > 1 || image.height > 1))
        return false;
    result.bytes = size_t(image.width) * size_t(image.height) * 4 + mipmapChainBytes(image.width, image.height);
    return threadQuietMessages() == 0;
}

static void runWorker()
{
    setTgaReportsQuiet(1);
    for (int i = 0;; ++i) {
        PrefetchFile work;
        {
            std::unique_lock<std::mutex> hold(prefetch.lock);
            prefetch.changed.wait(hold, [] { return prefetch.stopping || prefetch.heldBytes < PREFETCH_HELD_BYTES; });
            if (prefetch.stopping || i >= prefetch.count)
                break;
            if (prefetch.files[i].state != PREFETCH_WAITING)
                continue;
            work = prefetch.files[i];
        }
        setThreadLogQuiet(1); // counts this file's messages from 0
        bool ok = readAhead(work);
        std::lock_guard<std::mutex> hold(prefetch.lock);
        PrefetchFile& file = prefetch.files[i];
        if (file.state != PREFETCH_WAITING || !ok) {
            // Passed by the walk meanwhile, or to be read again by the loader.
            freeFileData(work);
            if (file.state == PREFETCH_WAITING)
                file.state = PREFETCH_FAILED;
        } else {
            file = work;
            file.state = PREFETCH_READY;
            prefetch.heldBytes += file.bytes;
        }
        prefetch.changed.notify_all();
    }
    std::lock_guard<std::mutex> hold(prefetch.lock);
    prefetch.running = false;
    prefetch.changed.notify_all();
}

//----------------------------------------------------------------------------------
// Start, finish
//----------------------------------------------------------------------------------
static void stopReadingAhead()
{
    std::lock_guard<std::mutex> hold(prefetch.lock);
    prefetch.running = false;
}

void startAssetPrefetch(const AssetEntry* table, int mask)
{
    if (prefetch.worker.joinable() || !table)
        return;
    prefetch.count = 0;
    prefetch.heldBytes = 0;
    prefetch.stopping = false;
    // A path the loader will refuse is reported when its row comes, not here.
    setThreadLogQuiet(1);
    for (const AssetEntry* entry = table; entry->target; ++entry)
        if (mask == 0 || (assetKind(entry) & mask) != 0)
            listRow(entry);
    setThreadLogQuiet(0);
    if (prefetch.count == 0)
        return;
    prefetch.running = true;
    // Without a worker each row's loader reads its own files, as without reading ahead.
    startThreadOrRunHere(prefetch.worker, runWorker, "reading ahead", stopReadingAhead);
}

void finishAssetPrefetch()
{
    {
        std::lock_guard<std::mutex> hold(prefetch.lock);
        prefetch.stopping = true;
        prefetch.changed.notify_all();
    }
    if (prefetch.worker.joinable())
        prefetch.worker.join();
    for (int i = 0; i < prefetch.count; ++i)
        freeFileData(prefetch.files[i]);
    prefetch.count = 0;
    prefetch.heldBytes = 0;
    prefetch.running = false;
}

//----------------------------------------------------------------------------------
// Handing over
//----------------------------------------------------------------------------------
// Waits for the first file of path and kind not handed over yet and takes it; files listed
// before it are passed (the walk reads in listing order) and freed. Null when it is not
// listed, or it failed; the caller owns the returned copy's data.
static bool takeFile(const char* path, PrefetchKind kind, PrefetchFile* out)
{
    std::unique_lock<std::mutex> hold(prefetch.lock);
    int found = -1;
    for (int i = 0; i < prefetch.count && found < 0; ++i)
        if (prefetch.files[i].state != PREFETCH_TAKEN && prefetch.files[i].kind == kind &&
            std::strcmp(prefetch.files[i].path, path) == 0)
            found = i;
    if (found < 0)
        return false;
    for (int i = 0; i < found; ++i) {
        PrefetchFile& passed = prefetch.files[i];
        if (passed.state == PREFETCH_READY) {
            prefetch.heldBytes -= passed.bytes;
            freeFileData(passed);
        }
        passed.state = PREFETCH_TAKEN;
    }
    prefetch.changed.notify_all();
    PrefetchFile& file = prefetch.files[found];
    prefetch.changed.wait(hold, [&] { return file.state != PREFETCH_WAITING || !prefetch.running; });
    bool ready = file.state == PREFETCH_READY;
    if (ready) {
        *out = file;
        prefetch.heldBytes -= file.bytes;
        file.image.pixels = nullptr;
        file.chain = nullptr;
        file.mesh.vertices = nullptr;
        file.mesh.indices = nullptr;
    }
    file.state = PREFETCH_TAKEN;
    prefetch.changed.notify_all();
    return ready;
}

int takePrefetchedImage(const char* path, PrefetchKind kind, int maxSide, TextureImage* image, uint8_t** chain)
{
    PrefetchFile file;
    if (!takeFile(path, kind, &file))
        return 0;
    if (file.image.width > maxSide || file.image.height > maxSide) {
        freeFileData(file);
        return 0;
    }
    *image = file.image;
    *chain = file.chain;
    return 1;
}

int takePrefetchedMesh(const char* path, MeshData* data)
{
    PrefetchFile file;
    if (!takeFile(path, PREFETCH_MESH, &file))
        return 0;
    *data = file.mesh;
    return 1;
}
