/*
 * Turns the tweak camera's current view into one key per camera track and writes the keys to disk.
 * recordCamera first builds every key from the camera, the tracks' present values and the loaded
 * keys. It then replaces the choreography source when there is one, replaces the track files one
 * after another, and reloads the tracks last. A failed write ends the recording before the reload.
 * The loaded tracks are only read here; new keys reach them through reloadTracks.
 */
#include "edit/camera_recording.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/file.h"        // Required for: joinPath, readWholeFile, FILE_READ_OK
#include "base/log.h"         // Required for: logMessage
#include "demo/track_slots.h" // Required for: TRACK_CAM_X, TRACK_CAM_Y, TRACK_CAM_Z, TRACK_CAM_H, ...
#include "edit/choreography_edit.h"
#include "edit/file_replace.h"
#include "edit/live_reload.h"
#include "edit/transport.h"
#include "render/camera.h" // Required for: Camera, currentCamera, tweakMode

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------
// The tracks that drive the camera, in the order of the values recorded.
struct CameraTrack {
    // Indexes TRACK_NAMES, trackValues and syncTracks alike.
    int slot;
    int angle; // degrees, kept within half a turn of the track's value
};

static const CameraTrack CAMERA_TRACKS[] = {
    {TRACK_CAM_X, 0}, {TRACK_CAM_Y, 0}, {TRACK_CAM_Z, 0},   {TRACK_CAM_H, 1},
    {TRACK_CAM_P, 1}, {TRACK_CAM_B, 1}, {TRACK_CAM_FOV, 0},
};
constexpr int CAMERA_TRACK_COUNT = sizeof CAMERA_TRACKS / sizeof CAMERA_TRACKS[0];

//----------------------------------------------------------------------------------
// Module Functions Definition: track keys
//----------------------------------------------------------------------------------
int recordedInterpolation(const SyncTrack* track, int row)
{
    // Relies on keys in ascending row order: the walk stops at the first later row and the last
    // key passed wins. With keys at rows 0 and 16, row 20 takes the interpolation of the key at
    // 16. A null track skips the loop.
    int interpolation = Linear;
    for (int k = 0; track && k < track->keyCount && track->keys[k].row <= row; ++k)
        interpolation = track->keys[k].interpolation;
    return interpolation;
}

// Least significant byte first, whatever the machine's byte order: 258 becomes the bytes 2, 1, 0,
// 0.
static void putInt32(std::string* out, uint32_t bits)
{
    for (int i = 0; i < 4; ++i)
        out->push_back((char)((bits >> (8 * i)) & 0xFF));
}

// A key takes nine bytes: the row, the float's bit pattern and one byte of interpolation.
static void putKey(std::string* out, int32_t row, float value, int interpolation)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putInt32(out, (uint32_t)row);
    putInt32(out, bits);
    out->push_back((char)(int8_t)interpolation);
}

std::string trackFileWithKey(const SyncTrack* track, int row, float value, int interpolation)
{
    // A null track counts as empty, which gives a file with just the new key.
    int count = track ? track->keyCount : 0;
    int replaces = 0;
    for (int k = 0; k < count; ++k)
        replaces |= track->keys[k].row == row;
    std::string bytes;
    // The count precedes the keys, so it must be known beforehand whether one is replaced: three
    // keys stay 3 on a used row and become 4 on a new one.
    putInt32(&bytes, (uint32_t)(count + (replaces ? 0 : 1)));
    int written = 0;
    for (int k = 0; k < count; ++k) {
        const SyncKey& key = track->keys[k];
        // Going in before the first key that is not earlier keeps the rows ascending; written
        // stops a second insertion at the later keys.
        if (!written && key.row >= row) {
            putKey(&bytes, row, value, interpolation);
            written = 1;
            // The old key on this row is dropped, as the count above assumes.
            if (key.row == row)
                continue;
        }
        putKey(&bytes, key.row, key.value, key.interpolation);
    }
    // Reached with an empty track or when all its keys are earlier.
    if (!written)
        putKey(&bytes, row, value, interpolation);
    return bytes;
}

//----------------------------------------------------------------------------------
// Module Functions Definition: recording
//----------------------------------------------------------------------------------
static float degrees(float radians)
{
    return radians * 180.0f / PI_APPROX;
}

// The choreography source when the production's sources are there, else null.
static const char* choreographySource(std::string* path)
{
    const char* dir = contentSourceDir();
    if (!dir)
        return nullptr;
    *path = joinPath(dir, "choreography.txt");
    return path->c_str();
}

// Needs a syncDevice; recordCamera returns early when there is none.
static std::string trackFilePath(const char* name)
{
    return std::string(syncDevice->basePath) + "_" + name + ".track";
}

void recordCamera(float time)
{
    const Camera* c = currentCamera;
    if (tweakMode != 1 || !c) {
        logMessage("Edit: Enter records the tweak camera; Tab turns it on\n");
        return;
    }
    if (!syncDevice) {
        logMessage("Edit: no sync tracks to record the camera into\n");
        return;
    }
    int row = wholeRowAt(time);
    // Paired with CAMERA_TRACKS by position alone: a track added to the table needs its value at
    // the same place here, or 0 is recorded for it.
    const float values[CAMERA_TRACK_COUNT] = {c->position.x,     c->position.y,    c->position.z, degrees(c->heading),
                                              degrees(c->pitch), degrees(c->bank), c->fieldOfView};
    RecordedKey keys[CAMERA_TRACK_COUNT];
    for (int i = 0; i < CAMERA_TRACK_COUNT; ++i) {
        int slot = CAMERA_TRACKS[i].slot;
        // For example, with the track at 350 and the camera at -5 degrees, round(-355 / 360) is
        // -1, so 360 is added and 355 is keyed.
        float value = values[i];
        // A turn more or less is the same view, but the track would spin through it.
        if (CAMERA_TRACKS[i].angle)
            value -= 360.0f * std::round((value - trackValues[slot]) / 360.0f);
        // Rounded to what the source text can hold, so that the track files get the same value as
        // a rebuild from that text.
        keys[i] = {TRACK_NAMES[slot], row, keyValueAsRead(value), recordedInterpolation(syncTracks[slot], row)};
    }
    const int count = CAMERA_TRACK_COUNT;

    std::string source;
    const char* written = "the track files";
    if (choreographySource(&source)) {
        std::string text;
        // Without the old text the new source would lose its other lines, so nothing is written at
        // all.
        if (readWholeFile(source.c_str(), &text) != FILE_READ_OK) {
            logMessage("Edit: cannot read <%s>; the camera is not recorded\n", source.c_str());
            return;
        }
        if (!replaceFileAtomically(source.c_str(), recordChoreographyKeys(text, keys, count)))
            return;
        written = source.c_str();
    }
    // The track files as the source compiles to, so the keys play back before any rebuild.
    for (int i = 0; i < count; ++i) {
        std::string path = trackFilePath(keys[i].track);
        // Still the keys from before this recording, since the reload comes after the loop.
        const SyncTrack* track = syncTracks[CAMERA_TRACKS[i].slot];
        if (!replaceFileAtomically(path.c_str(), trackFileWithKey(track, row, keys[i].value, keys[i].interpolation)))
            return;
    }
    reloadTracks();

    char list[512] = "";
    for (int i = 0; i < count; ++i) {
        // snprintf gets the space that is left, so a list that is too long is cut and stays
        // terminated.
        size_t used = std::strlen(list);
        std::snprintf(list + used, sizeof list - used, "%s%s %s", i ? ", " : "", keys[i].track,
                      keyValueText(keys[i].value).c_str());
    }
    logMessage("Edit: camera recorded at row %d: %s into %s\n", row, list, written);
}
