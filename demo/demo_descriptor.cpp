// The production's demo descriptor: where its data lives, its music, its sync tracks and
// tempo, and the data-processing step that runs after loading.
#include "assets/descriptor.h"
#include "demo/data_processing.h"

const DemoDescriptor demoDescriptor = {
    "./data/",
    "toune.mp3",
    processDemoData,
    releaseDemoData,
    {"scene", "part", "cam.x", "cam.y", "cam.z", "cam.h", "cam.p", "cam.b", "cam.fov", "flash"},
    35.75f,
    4,
    processDemoMesh,
};
