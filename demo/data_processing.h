// The production's preparation after loading: reshapes the loaded meshes for the scenes and
// creates the compositor's render targets and environment maps; and their release at exit.
#pragma once

struct Mesh;

// The two spare targets (slots 0 and 1 at start-up), never drawn into. The compositor's
// targets and environment maps that this step creates are declared with the compositor.
extern int spareHalfTarget;
extern int spareSixteenthTarget;

// The descriptor's processData and releaseData callbacks.
void processDemoData();
void releaseDemoData();
// processDemoData's steps for one mesh (none for a mesh it does not touch), after a reload.
void processDemoMesh(Mesh* mesh);
