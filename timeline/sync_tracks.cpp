#include "timeline/sync_tracks.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/demo_clock.h" // Required for: demoTime
#include "base/log.h"        // Required for: logMessage

//----------------------------------------------------------------------------------
// Global Variables
//----------------------------------------------------------------------------------

SyncDevice* syncDevice = nullptr;
SyncTrack* syncTracks[MAX_SYNC_TRACKS] = {};
float trackValues[MAX_SYNC_TRACKS] = {};
float rowRate = 0.0f;
float syncBeatsPerMinute = 0.0f;
int32_t syncRowsPerBeat = 0;

constexpr int TRACK_KEY_SIZE = 9; // int32 row, float32 value, int8 interpolation

// Handed out when there is no device, so lookups never go through a missing one.
static char emptyTrackName[] = "";
static SyncTrack emptyTrack = {emptyTrackName, nullptr, 0};

//----------------------------------------------------------------------------------
// Device
//----------------------------------------------------------------------------------

void createSyncDevice()
{
    if (!currentDescriptor) {
        logMessage("Sync device failed!\n");
        return;
    }
    char base[DATA_PATH_SIZE] = "sync";
    const char* basePath = prefixDataDir(base);

    SyncDevice* device = (SyncDevice*)std::calloc(1, sizeof(SyncDevice));
    char* baseCopy = basePath ? strdup(basePath) : nullptr;
    if (!device || !baseCopy) {
        std::free(device);
        std::free(baseCopy);
        logMessage("Sync device failed!\n");
    } else {
        device->basePath = baseCopy;
        syncDevice = device;
    }

    const DemoDescriptor* descriptor = currentDescriptor;
    for (int slot = 0; descriptor && slot < MAX_SYNC_TRACKS && descriptor->trackNames[slot]; ++slot)
        syncTracks[slot] = getSyncTrack(descriptor->trackNames[slot]);

    // The descriptor is a constant table, so the defaults are kept here instead of written back.
    syncRowsPerBeat = descriptor ? descriptor->rowsPerBeat : 0;
    syncBeatsPerMinute = descriptor ? descriptor->beatsPerMinute : 0.0f;
    if (syncRowsPerBeat == 0)
        syncRowsPerBeat = 4;
    if (syncBeatsPerMinute == 0.0f)
        syncBeatsPerMinute = 120.0f;
    float rate = (float)syncRowsPerBeat * syncBeatsPerMinute;
    rate = rate / 60.0f;
    rowRate = rate / 1000.0f;
}

// "<base path>_<name>.track" into path; 0 (logged) when it does not fit.
static int trackFilePath(const SyncDevice* device, const char* name, char path[SYNC_PATH_SIZE])
{
    int length = std::snprintf(path, SYNC_PATH_SIZE, "%s_%s.track", device->basePath, name);
    if (length < 0 || length >= SYNC_PATH_SIZE) {
        logMessage("Sync track name too long, track left empty: %s\n", name);
        return 0;
    }
    return 1;
}

SyncTrack* getSyncTrack(const char* name)
{
    SyncDevice* device = syncDevice;
    if (!device || !name)
        return &emptyTrack;
    for (int i = 0; i < device->trackCount; ++i)
        if (std::strcmp(device->tracks[i]->name, name) == 0)
            return device->tracks[i];

    SyncTrack* track = (SyncTrack*)std::calloc(1, sizeof(SyncTrack));
    char* nameCopy = strdup(name);
    SyncTrack** grown = (SyncTrack**)std::realloc(device->tracks, sizeof(SyncTrack*) * (device->trackCount + 1));
    if (grown)
        device->tracks = grown;
    if (!track || !nameCopy || !grown) {
        std::free(track);
        std::free(nameCopy);
        logMessage("Sync track %s could not be created\n", name);
        return &emptyTrack;
    }
    track->name = nameCopy;
    device->tracks[device->trackCount++] = track;

    char path[SYNC_PATH_SIZE];
    if (!trackFilePath(device, name, path))
        return track;
    readTrackFile(track, path);
    return track;
}

static int32_t readInt32(const unsigned char* bytes)
{
    uint32_t v = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
    return (int32_t)v;
}

// One line per file that names what is odd about its keys; nothing for a well-formed file.
static void logOddKeys(const char* path, long earlier, long sameRow, long notFinite)
{
    if (earlier == 0 && sameRow == 0 && notFinite == 0)
        return;
    char text[192] = "";
    size_t used = 0;
    const struct {
        long count;
        const char* what;
    } odd[] = {
        {earlier, "on a row before the previous key's"},
        {sameRow, "on the previous key's row"},
        {notFinite, "not finite"},
    };
    for (const auto& o : odd) {
        if (o.count == 0)
            continue;
        used += std::snprintf(text + used, sizeof text - used, "%s%ld %s %s", used ? ", " : "", o.count,
                              o.count == 1 ? "key" : "keys", o.what);
    }
    logMessage("Sync track file %s: %s\n", path, text);
}

// readTrackFile, counting in *problems what it logged of a file that holds less than it
// says (odd keys are kept and shown, as at start-up).
static int readTrackFileChecked(SyncTrack* track, const char* path, int* problems)
{
    *problems = 0;
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        // The track stays empty and reads 0, but whoever broke the data should hear of it.
        logMessage("Sync track file %s not found\n", path);
        return 1;
    }

    unsigned char header[4];
    long fileSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        fileSize = std::ftell(file);
        std::rewind(file);
    }
    if (std::fread(header, 1, sizeof header, file) != sizeof header || fileSize < 4) {
        logMessage("Sync track file %s has no key count\n", path);
        std::fclose(file);
        ++*problems;
        return 0;
    }
    int32_t count = readInt32(header);
    // The count is not trusted: at most as many keys as the file can hold are allocated,
    // and only complete keys are kept.
    long room = (fileSize - 4) / TRACK_KEY_SIZE;
    long wanted = count < 0 ? 0 : count;
    long capacity = wanted < room ? wanted : room;
    if (count < 0 || capacity < wanted) {
        logMessage("Sync track file %s announces %d keys but holds %ld\n", path, (int)count, room);
        ++*problems;
    }

    SyncKey* keys = capacity > 0 ? (SyncKey*)std::malloc(sizeof(SyncKey) * capacity) : nullptr;
    int read = 0;
    long earlier = 0, sameRow = 0, notFinite = 0;
    if (keys) {
        unsigned char bytes[TRACK_KEY_SIZE];
        for (long k = 0; k < capacity && std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes; ++k) {
            SyncKey& key = keys[read];
            key.row = readInt32(bytes);
            uint32_t bits = (uint32_t)readInt32(bytes + 4);
            std::memcpy(&key.value, &bits, sizeof key.value);
            key.interpolation = (int8_t)bytes[8];
            // Kept as stored: the production shows them so. The evaluation copes with each.
            if (read > 0 && key.row < keys[read - 1].row)
                ++earlier;
            else if (read > 0 && key.row == keys[read - 1].row)
                ++sameRow;
            if (!std::isfinite(key.value))
                ++notFinite;
            ++read;
        }
        logOddKeys(path, earlier, sameRow, notFinite);
    } else if (capacity > 0) {
        logMessage("Sync track file %s: no memory for %ld keys\n", path, capacity);
        ++*problems;
    }
    std::fclose(file);

    std::free(track->keys);
    track->keys = read > 0 ? keys : nullptr;
    track->keyCount = read;
    if (read == 0)
        std::free(keys);
    return 0;
}

int readTrackFile(SyncTrack* track, const char* path)
{
    int problems = 0;
    return readTrackFileChecked(track, path, &problems);
}

SyncTrack* findSyncTrackFile(const char* fileName)
{
    SyncDevice* device = syncDevice;
    if (!device)
        return nullptr;
    for (int i = 0; i < device->trackCount; ++i) {
        char path[SYNC_PATH_SIZE];
        if (!trackFilePath(device, device->tracks[i]->name, path))
            continue;
        const char* slash = std::strrchr(path, '/');
        if (std::strcmp(slash ? slash + 1 : path, fileName) == 0)
            return device->tracks[i];
    }
    return nullptr;
}

int reloadSyncTrack(SyncTrack* track)
{
    SyncDevice* device = syncDevice;
    char path[SYNC_PATH_SIZE];
    if (!device || !track || !trackFilePath(device, track->name, path))
        return 0;
    SyncTrack fresh = {track->name, nullptr, 0};
    int problems = 0;
    if (readTrackFileChecked(&fresh, path, &problems) != 0 || problems > 0) {
        std::free(fresh.keys);
        return 0;
    }
    std::free(track->keys);
    track->keys = fresh.keys;
    track->keyCount = fresh.keyCount;
    return 1;
}

void destroySyncDevice()
{
    SyncDevice* device = syncDevice;
    syncDevice = nullptr;
    for (SyncTrack*& slot : syncTracks)
        slot = nullptr;
    if (!device)
        return;
    for (int i = 0; i < device->trackCount; ++i) {
        std::free(device->tracks[i]->name);
        std::free(device->tracks[i]->keys);
        std::free(device->tracks[i]);
    }
    std::free(device->tracks);
    std::free(device->basePath);
    std::free(device);
}

//----------------------------------------------------------------------------------
// Evaluation
//----------------------------------------------------------------------------------

void evaluateSyncTracks()
{
    evaluateSyncTracksAt(demoTime);
}

void evaluateSyncTracksAt(float seconds)
{
    float rowInFloat = (seconds * rowRate) * 1000.0f;
    double row = rowInFloat;
    const DemoDescriptor* descriptor = currentDescriptor;
    for (int slot = 0; descriptor && slot < MAX_SYNC_TRACKS && descriptor->trackNames[slot]; ++slot)
        trackValues[slot] = syncTrackValue(syncTracks[slot], row);
}

float syncTrackValue(const SyncTrack* track, double row)
{
    if (!track || track->keyCount <= 0)
        return 0.0f;

    // Rows outside the int range (or NaN) clamp, so the whole-row conversion stays defined.
    double whole = std::floor(row);
    int r;
    if (!(whole > (double)INT32_MIN))
        r = INT32_MIN;
    else if (whole >= (double)INT32_MAX)
        r = INT32_MAX;
    else
        r = (int)whole;

    const SyncKey* keys = track->keys;
    int low = 0;
    int high = track->keyCount;
    int index = -1;
    while (low < high) {
        int mid = (low + high) / 2;
        if (keys[mid].row < r) {
            low = mid + 1;
        } else if (keys[mid].row > r) {
            high = mid;
        } else {
            index = mid;
            break;
        }
    }
    if (index < 0)
        index = low - 1;

    if (index < 0)
        return keys[0].value;
    // Of several keys on one row the last holds from that row, and the blend never divides by
    // a zero row distance.
    while (index + 1 < track->keyCount && keys[index + 1].row == keys[index].row)
        ++index;
    if (index > track->keyCount - 2)
        return keys[track->keyCount - 1].value;

    const SyncKey& k0 = keys[index];
    const SyncKey& k1 = keys[index + 1];
    float delta = k1.value - k0.value;
    double t = (row - (double)k0.row) / ((double)k1.row - (double)k0.row);
    double blended;
    switch (k0.interpolation) {
    case Hold:
        return k0.value;
    case Linear:
        blended = t * delta + k0.value;
        break;
    case Smoothstep:
        blended = t * t * (3.0 - 2.0 * t) * delta + k0.value;
        break;
    case Quadratic:
        blended = std::pow(t, 2.0) * delta + k0.value;
        break;
    default:
        return 0.0f;
    }
    // Keys near the ends of the float range can blend past it, and a key that is not finite
    // ahead does not reach back into the span before it.
    if (!(std::fabs(blended) <= (double)FLT_MAX))
        return k0.value;
    return (float)blended;
}
