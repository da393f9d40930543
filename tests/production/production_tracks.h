// The generated sync tracks read back through the engine's reader, for the production's tests.
#pragma once

#include <cstdlib>
#include <string>

#include "assets/descriptor.h"
#include "demo/track_slots.h"
#include "support/gl_context.h"
#include "timeline/sync_tracks.h"

// The descriptor's track names, in slot order; the generator writes one file per name.
inline const char* const* const DESCRIPTOR_NAMES = demoDescriptor.trackNames;

// Sync rows per second of music.
inline double rowsPerSecond()
{
    return double(demoDescriptor.rowsPerBeat) * double(demoDescriptor.beatsPerMinute) / 60.0;
}

inline std::string dataPath(const std::string& name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

inline std::string trackPath(const char* name)
{
    return dataPath(std::string("sync_") + name + ".track");
}

struct Tracks {
    SyncTrack tracks[TRACK_COUNT] = {};
    int read[TRACK_COUNT] = {};

    Tracks()
    {
        for (int t = 0; t < TRACK_COUNT; ++t)
            read[t] = readTrackFile(&tracks[t], trackPath(DESCRIPTOR_NAMES[t]).c_str()) == 0;
    }
    ~Tracks()
    {
        for (SyncTrack& t : tracks)
            std::free(t.keys);
    }
    float at(int track, double row) const { return syncTrackValue(&tracks[track], row); }
    // The row of the end: where scene reads -1 and part -1.
    int endRow() const
    {
        const SyncTrack& scene = tracks[TRACK_SCENE];
        return scene.keyCount > 0 ? scene.keys[scene.keyCount - 1].row : -1;
    }
};
