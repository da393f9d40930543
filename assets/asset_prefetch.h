// Reads the asset table's textures and meshes ahead on a worker thread (decoded pictures with
// their mipmap chains, parsed mesh text) while the window opens, so that the loaders only
// upload. A file the worker could not read without a message is left to its loader, which
// reads it again and reports it where it belongs in the log.
#pragma once

#include <cstdint>

#include "assets/mesh.h"
#include "assets/texture.h"

struct AssetEntry;

// Which reader a prefetched file went through.
enum PrefetchKind {
    PREFETCH_TGA,
    PREFETCH_JPEG,
    PREFETCH_MESH,
};

// Lists the files of the table's rows selected by mask (with the data directory of the
// current descriptor in front, as the loader builds them) and starts the worker. A second
// start before finishAssetPrefetch does nothing.
void startAssetPrefetch(const AssetEntry* table, int mask);

// Stops and joins the worker and frees what nobody took. Safe without a start.
void finishAssetPrefetch();

// The next prefetched picture of path read by that kind's reader, waiting for the worker if
// it has not got there yet. 1 and the image with its chain (buildMipmapChain's layout, null
// for a 1 x 1 picture), both the caller's to free; 0 when the loader must read the file
// itself (not listed, failed, or a side larger than maxSide).
int takePrefetchedImage(const char* path, PrefetchKind kind, int maxSide, TextureImage* image, uint8_t** chain);

// The same for a mesh file: 1 and parseMeshText's result, the caller's to free.
int takePrefetchedMesh(const char* path, MeshData* data);
