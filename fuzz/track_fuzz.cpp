// Sync track files: the reader, then the evaluation around and between every key read. The
// keys are kept as stored, in any order; while every key is finite, no value that comes out
// may be NaN or infinite (the blend must never divide by a zero row distance).
#include <cmath>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "timeline/sync_tracks.h" // Required for: SyncTrack, syncTrackValue, readTrackFile

static bool finiteKeys = true;

static void checkRow(const SyncTrack& track, double row)
{
    float value = syncTrackValue(&track, row);
    FUZZ_CHECK(!finiteKeys || std::isfinite(value));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    enterFuzzScratch();
    const char* path = writeFuzzInput(data, size, "sync_fuzz.track");
    char name[] = "fuzz";
    SyncTrack track = {name, nullptr, 0};
    FUZZ_CHECK(readTrackFile(&track, path) == 0);
    FUZZ_CHECK(track.keyCount >= 0);
    FUZZ_CHECK(track.keyCount <= int(size / 9));
    FUZZ_CHECK((track.keyCount == 0) == (track.keys == nullptr));
    finiteKeys = true;
    for (int k = 0; k < track.keyCount; ++k)
        finiteKeys = finiteKeys && std::isfinite(track.keys[k].value);
    for (int k = 0; k < track.keyCount; ++k) {
        double row = track.keys[k].row;
        checkRow(track, row);
        checkRow(track, row - 0.5);
        checkRow(track, row + 0.25);
        checkRow(track, row + 0.999);
        if (k + 1 < track.keyCount) {
            double next = track.keys[k + 1].row;
            checkRow(track, row + (next - row) * 0.5);
        }
    }
    checkRow(track, -1e12);
    checkRow(track, 1e12);
    std::free(track.keys);
    return 0;
}
