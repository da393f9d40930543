// The production's demo descriptor: where its data lives, its music, its sync tracks and
// tempo. The data callbacks are set once the data-processing step exists.
#include "assets/descriptor.h"

const DemoDescriptor demoDescriptor = {
    "./data/",
    "toune.mp3",
    nullptr,
    nullptr,
    {"scene", "part", "cam.x", "cam.y", "cam.z", "cam.h", "cam.p", "cam.b", "cam.fov", "flash"},
    35.75f,
    4,
};
