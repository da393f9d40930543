// The production's demo descriptor: where its data lives, its music, its sync tracks and
// tempo, and the data-processing step that runs after loading.
#include "assets/descriptor.h" // Required for: MAX_SYNC_TRACKS, DemoDescriptor, demoDescriptor
#include "demo/data_processing.h"
#include "demo/track_slots.h"

static_assert(TRACK_COUNT <= MAX_SYNC_TRACKS, "every track has a slot");

static constexpr DemoDescriptor describeDemo()
{
    DemoDescriptor d = {"./data/", "toune.mp3", processDemoData, releaseDemoData, {}, 35.75f, 4, processDemoMesh};
    for (int i = 0; i < TRACK_COUNT; ++i)
        d.trackNames[i] = TRACK_NAMES[i];
    return d;
}

constinit const DemoDescriptor demoDescriptor = describeDemo();
