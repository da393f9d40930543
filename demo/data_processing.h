// The production's preparation after loading: reshapes the loaded meshes for the scenes and
// creates the compositor's render targets and environment maps; and their release at exit.
#pragma once

// Render-target indexes (slots 0 to 4 at start-up) and environment-map entries.
extern int spareHalfTarget;
extern int spareSixteenthTarget;
extern int firstPassTarget;
extern int secondPassTarget;
extern int sceneTarget;
extern int envMapFirst;
extern int envMapSecond;

// The descriptor's processData and releaseData callbacks.
void processDemoData();
void releaseDemoData();
