// Asset specs and data paths: an asset row's spec split into the walk's two path buffers,
// each part put behind the data directory, and a name prefixed on its own as the music and
// the sync tracks do. The input is a row's spec text (up to its first zero byte, if any).
#include <cstring>
#include <string>

#include "assets/asset_loader.h" // Required for: AssetEntry, splitAssetSpec, assetPathFirst, assetPathSecond
#include "assets/descriptor.h"   // Required for: DemoDescriptor, prefixDataDir, DATA_PATH_SIZE, currentDescriptor, ...
#include "fuzz/fuzz_support.h"

static DemoDescriptor fuzzDescriptor = {"./data/", nullptr, nullptr, nullptr, {}, 0.0f, 0};

// A prefixed path is either refused (null) or a terminated path inside the 64 bytes that
// starts with the data directory.
static void checkPrefixed(char* buffer, const std::string& before)
{
    char* result = prefixDataDir(buffer);
    if (!result)
        return;
    FUZZ_CHECK(result == buffer);
    FUZZ_CHECK(strnlen(buffer, DATA_PATH_SIZE) < size_t(DATA_PATH_SIZE));
    FUZZ_CHECK(std::string(buffer) == "./data/" + before);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    currentDescriptor = &fuzzDescriptor;
    const std::string spec(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

    AssetEntry entry = {};
    entry.spec = spec.c_str();
    int split = splitAssetSpec(&entry);
    FUZZ_CHECK(split == -1 || split == 0 || split == 1);
    FUZZ_CHECK(strnlen(assetPathFirst, DATA_PATH_SIZE) < size_t(DATA_PATH_SIZE));
    FUZZ_CHECK(strnlen(assetPathSecond, DATA_PATH_SIZE) < size_t(DATA_PATH_SIZE));
    const size_t bar = spec.find('|');
    if (split == 1) {
        FUZZ_CHECK(bar != std::string::npos);
        FUZZ_CHECK(spec.substr(0, bar) == assetPathFirst);
        FUZZ_CHECK(spec.substr(bar + 1) == assetPathSecond);
    } else if (split == 0) {
        FUZZ_CHECK(bar == std::string::npos);
        FUZZ_CHECK(spec == assetPathFirst);
    }
    if (split >= 0) {
        checkPrefixed(assetPathFirst, std::string(assetPathFirst));
        checkPrefixed(assetPathSecond, std::string(assetPathSecond));
    }

    // A name on its own (the music file, a sync base name).
    char buffer[DATA_PATH_SIZE];
    char* path = dataPath(buffer, spec.c_str());
    if (path) {
        FUZZ_CHECK(spec.size() + 7 < size_t(DATA_PATH_SIZE));
        FUZZ_CHECK(std::string(path) == "./data/" + spec);
    } else {
        FUZZ_CHECK(spec.size() + 7 >= size_t(DATA_PATH_SIZE));
    }
    // A buffer with no terminator in its 64 bytes must be refused, not read past.
    std::memset(buffer, 'a', sizeof buffer);
    FUZZ_CHECK(prefixDataDir(buffer) == nullptr);
    return 0;
}
