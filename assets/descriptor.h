// What the engine knows of the production it plays: the demo descriptor (data directory,
// music, sync track names, tempo, data callbacks) and the data-directory path prefix.
#pragma once

#include <cstdint>

struct Mesh;

constexpr int MAX_SYNC_TRACKS = 16;

struct DemoDescriptor {
    const char* dataDir;
    const char* musicFile;
    void (*processData)();
    void (*releaseData)();
    const char* trackNames[MAX_SYNC_TRACKS];
    float beatsPerMinute;
    int32_t rowsPerBeat;
    // processData's steps for one mesh, run again after that mesh was reloaded; may be null.
    void (*processMesh)(Mesh* mesh);
};

struct AssetEntry;

// The production's tables (demo/), installed into the two pointers below by start-up.
extern const DemoDescriptor demoDescriptor;
extern AssetEntry assetTable[];

extern const DemoDescriptor* currentDescriptor;
extern AssetEntry* currentAssetTable;

// Every caller passes a 64-byte buffer.
constexpr int DATA_PATH_SIZE = 64;

// Puts the descriptor's dataDir in front of the path in buffer, in place; returns buffer.
// The length of dataDir is measured on the first call with a descriptor and kept for the
// run. A path that would not fit DATA_PATH_SIZE bytes is logged and refused: null.
char* prefixDataDir(char* buffer);

// Copies name into buffer (DATA_PATH_SIZE bytes) and prefixes it; null, logged, when the
// result would not fit.
char* dataPath(char* buffer, const char* name);
