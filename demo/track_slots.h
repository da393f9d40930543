// The production's sync tracks: each track's slot in trackValues and its name, in the order of
// the demo descriptor. The descriptor, the sequencer and the content tools all read them here.
#pragma once

enum TrackSlot {
    TRACK_SCENE,
    TRACK_PART,
    TRACK_CAM_X,
    TRACK_CAM_Y,
    TRACK_CAM_Z,
    TRACK_CAM_H,
    TRACK_CAM_P,
    TRACK_CAM_B,
    TRACK_CAM_FOV,
    TRACK_FLASH,
    TRACK_COUNT,
};

// Each is also the track's file name: "sync_<name>.track" in the data directory.
inline constexpr const char* TRACK_NAMES[TRACK_COUNT] = {
    "scene", "part", "cam.x", "cam.y", "cam.z", "cam.h", "cam.p", "cam.b", "cam.fov", "flash",
};
