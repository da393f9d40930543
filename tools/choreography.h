// The production's choreography: reads content/choreography.txt (keys per sync track, and camera
// shots that expand into keys on the camera tracks) and writes the ten sync_<name>.track files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "demo/track_slots.h"     // Required for: TRACK_COUNT
#include "timeline/sync_tracks.h" // Required for: SyncInterpolation

struct ChoreographyKey {
    int32_t row;
    float value;
    SyncInterpolation interpolation;
};

struct Choreography {
    int length = 0;                                   // rows; the demo ends at this row
    std::vector<ChoreographyKey> tracks[TRACK_COUNT]; // ascending, unique rows
};

// Parses choreography text; on failure writes "<fileName>:<line>: <message>" to stderr, returns 0.
int parseChoreography(const std::string& text, const char* fileName, Choreography& out);

// The bytes of one track file: key count, then row, value and interpolation per key.
std::string encodeTrack(const std::vector<ChoreographyKey>& keys);

// Reads the choreography and writes <dataDir>/sync_<name>.track for each track; 1 on success.
int writeTracks(const char* dataDir);
