// Sync tracks: named curves of keyed values over music rows, read once from "<dataDir>sync_<name>.track"
// files at start-up and evaluated every frame at the demo clock into trackValues.
// Needs the demo descriptor (track names, tempo, data directory) and the log.
#pragma once

#include <cstdint>

#include "assets/descriptor.h" // Required for: MAX_SYNC_TRACKS

enum SyncInterpolation {
    Hold = 0,
    Linear = 1,
    Smoothstep = 2,
    Quadratic = 3,
};

struct SyncKey {
    int32_t row;
    float value;
    int interpolation; // a SyncInterpolation; any other number evaluates to 0.0
};

struct SyncTrack {
    char* name;
    SyncKey* keys; // as stored in the file: ascending rows in a well-formed one
    int keyCount;
};

struct SyncDevice {
    char* basePath; // dataDir + "sync"
    SyncTrack** tracks;
    int trackCount;
};

// Room for a track's file name, terminator included; longer names are refused.
constexpr int SYNC_PATH_SIZE = 260;

extern SyncDevice* syncDevice; // null until createSyncDevice, or when it failed
extern SyncTrack* syncTracks[MAX_SYNC_TRACKS];
extern float trackValues[MAX_SYNC_TRACKS]; // slots without a name stay 0.0
extern float rowRate;                      // rows per millisecond

// Tempo in force after the defaults (120 BPM, 4 rows per beat) replaced zero descriptor values.
extern float syncBeatsPerMinute;
extern int32_t syncRowsPerBeat;

// Creates the device, reads every named track of the current descriptor and computes rowRate.
void createSyncDevice();

// The track of that name, read from its file on first request. Never null: without a device
// it is a shared empty track.
SyncTrack* getSyncTrack(const char* name);

// 0 when the file was opened and read (possibly only in part), 1 when it could not be opened.
// Every complete key is kept as stored; keys out of order, on one row or not finite are
// named in one log line with the path.
int readTrackFile(SyncTrack* track, const char* path);

// The device's track read from the file of that name (no folder), or null.
SyncTrack* findSyncTrackFile(const char* fileName);
// Reads the track's file again. The new keys replace the old ones only when the file opened
// and read without a complaint (a save still being written reads short); 1 then. Otherwise 0,
// and the track keeps the keys it had.
int reloadSyncTrack(SyncTrack* track);

// trackValues for the current demoTime; called by the frame begin.
void evaluateSyncTracks();
// The same at a given demo time in seconds.
void evaluateSyncTracksAt(float seconds);

// Value of one track at a fractional row; 0.0 for a track without keys. Finite keys give a
// finite value at every row; a key that is not finite gives its value where it holds.
float syncTrackValue(const SyncTrack* track, double row);

// Frees every track and the device; syncTracks go back to null.
void destroySyncDevice();
