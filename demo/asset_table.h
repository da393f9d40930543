// The production's asset targets: the variables that the asset table's rows load into and
// that the data-processing step, the post chain and the scenes draw with.
#pragma once

#include "assets/mesh.h"    // Required for: Mesh
#include "assets/shader.h"  // Required for: ShaderProgram
#include "assets/texture.h" // Required for: Texture

extern Texture placeholderTexture;
extern Texture logoTexture;
extern Texture bounceTexture;
extern Texture creditsTexture;

extern ShaderProgram envShader;
extern ShaderProgram pbrLightShader;
extern ShaderProgram pbrFastShader;
extern ShaderProgram pbrShader;
// The table also loads srgbShader, which the compositor owns (post/compositor.h).

extern Mesh ballsMesh;
extern Mesh bigmanCageMesh;
extern Mesh bigmanMesh;
extern Mesh skyMeshes[2]; // [0] textured sky ball, [1] the PBR-lit sky drawn by drawSky
extern Mesh tvMesh;
extern Mesh casualMeshes[3];
extern Mesh cityMesh;

constexpr int ASSET_TABLE_ROWS = 43;
