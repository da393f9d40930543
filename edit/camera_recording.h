// Camera recording in authoring mode: Enter in tweak mode keys the camera's position, heading,
// pitch, bank (degrees) and field of view at the current row. The keys go where a rebuild
// keeps them (the choreography source when it is there, and the track files in any case, so
// that they play back at once); every file is replaced atomically, keeping the previous one
// as .bak. Then the tracks are read again.
#pragma once

#include <string>

#include "timeline/sync_tracks.h" // Required for: SyncTrack

// Records at the row of this demo time; outside tweak mode it only says so in the log.
void recordCamera(float time);

// The interpolation a key put in at row takes: that of the key it replaces, else of the key
// before it (the curve keeps its character), else Linear.
int recordedInterpolation(const SyncTrack* track, int row);

// The bytes of a track file holding the track's keys with this key put in at its row.
std::string trackFileWithKey(const SyncTrack* track, int row, float value, int interpolation);
