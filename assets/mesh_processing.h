// Reshaping of loaded meshes, run once after loading: scaling, welding normals across
// vertices that share a position, tangents for normal mapping, flat colour, offsets along
// the normals. Each works on the stored frames (never the spare slot) and re-uploads frame 0.
#pragma once

struct Mesh;

void scaleMesh(Mesh* mesh, float factor);
// Per frame: for each vertex j, then each other vertex k closer than distance, both in
// ascending order, j's normal += k's, j's normal is renormalised and copied to k.
void weldMeshNormals(Mesh* mesh, float distance);
void generateMeshTangents(Mesh* mesh);
// Frame 0 only.
void setMeshColour(Mesh* mesh, float r, float g, float b, float a);
void offsetMeshAlongNormals(Mesh* mesh, float distance);

// The first three without the upload, for a thread that has no GL context: frame 0 goes up
// later with uploadMeshFrame (static for a scale or a weld, dynamic for tangents, as above).
// The tangents give 0, with nothing changed, when their scratch memory cannot be had.
void scaleMeshVertices(Mesh* mesh, float factor);
void weldMeshVertexNormals(Mesh* mesh, float distance);
int generateMeshVertexTangents(Mesh* mesh);
