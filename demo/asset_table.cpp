/*
 * Defines the textures, shaders and meshes of the demo and the table that ties them to their
 * files. Each filled row is built from the address of one such object and the name of its file or
 * files, and the rows stand in loading order. An empty row closes the table, which is why the
 * array is one longer than ASSET_TABLE_ROWS; that constant has to grow when rows are added, since
 * surplus initialisers do not compile.
 */
#include "demo/asset_table.h"

#include "assets/asset_loader.h" // Required for: Mesh, AssetEntry, textureAsset, shaderAsset, ...
#include "post/compositor.h"     // Required for: srgbShader

// These textures belong to no mesh and have rows of their own; the others are reached through the
// textures array of their mesh.
Texture placeholderTexture;
Texture logoTexture;
Texture bounceTexture;
Texture creditsTexture;

// srgbShader also has a row in the table but is not defined here: it comes in through the
// compositor header.
ShaderProgram envShader;
ShaderProgram pbrLightShader;
ShaderProgram pbrFastShader;
ShaderProgram pbrShader;

Mesh ballsMesh;
// The cage has a mesh row only, without texture rows after it.
Mesh bigmanCageMesh;
Mesh bigmanMesh;
// Both come from sky_ball.bof. The first names ennis.jpg within its own row and has no texture
// rows; the second takes pbrLightShader as its param, so that shader's row must stay above it, and
// fills slots 1 to 3.
Mesh skyMeshes[2];
Mesh tvMesh;
// Three mesh files with the same three texture files. The texture rows are repeated for each mesh
// because each has its own slots to fill.
Mesh casualMeshes[3];
Mesh cityMesh;

// Load order matters: a mesh row's texture rows follow it (slots 1-3: colour, normal, gma
// map), and a shader named as a mesh's param must be loaded before that mesh.
AssetEntry assetTable[ASSET_TABLE_ROWS + 1] = {
    textureAsset(&placeholderTexture, "placeholder.jpg"),
    shaderAsset(&envShader, "base.vs|env.fs"),

    meshAsset(&ballsMesh, "balls.bof"),
    textureAsset(&ballsMesh.textures[1], "test_col.tga"),
    textureAsset(&ballsMesh.textures[2], "no_nrm.jpg"),
    textureAsset(&ballsMesh.textures[3], "test_gma.tga"),

    meshAsset(&bigmanCageMesh, "bigman2_cage.bof"),
    meshAsset(&bigmanMesh, "Bigman2.bof"),
    textureAsset(&bigmanMesh.textures[1], "Bigman2_col.jpg"),
    textureAsset(&bigmanMesh.textures[2], "Bigman2_nrm.jpg"),
    textureAsset(&bigmanMesh.textures[3], "Bigman2_gma.jpg"),

    shaderAsset(&pbrLightShader, "PBR.vert|PBR_light.frag"),
    shaderAsset(&pbrFastShader, "PBR.vert|PBR_fast.frag"),
    shaderAsset(&pbrShader, "PBR.vert|PBR.frag"),
    shaderAsset(&srgbShader, "post_uv.vert|sRGB.frag"),

    meshAsset(&skyMeshes[0], "sky_ball.bof|ennis.jpg"),
    meshAsset(&skyMeshes[1], "sky_ball.bof", &pbrLightShader),
    textureAsset(&skyMeshes[1].textures[1], "ennis.tga"),
    textureAsset(&skyMeshes[1].textures[2], "no_nrm.jpg"),
    textureAsset(&skyMeshes[1].textures[3], "pure_matte.jpg"),

    meshAsset(&tvMesh, "tv.baf"),
    textureAsset(&tvMesh.textures[1], "tv_col.tga"),
    textureAsset(&tvMesh.textures[2], "no_nrm.jpg"),
    textureAsset(&tvMesh.textures[3], "tv_gma.tga"),

    meshAsset(&casualMeshes[0], "Casual17_B_0.baf"),
    textureAsset(&casualMeshes[0].textures[1], "Casual17_col.tga"),
    textureAsset(&casualMeshes[0].textures[2], "Casual17_nrm.tga"),
    textureAsset(&casualMeshes[0].textures[3], "Casual17_gma.tga"),
    meshAsset(&casualMeshes[1], "Casual17_C_0.baf"),
    textureAsset(&casualMeshes[1].textures[1], "Casual17_col.tga"),
    textureAsset(&casualMeshes[1].textures[2], "Casual17_nrm.tga"),
    textureAsset(&casualMeshes[1].textures[3], "Casual17_gma.tga"),
    meshAsset(&casualMeshes[2], "Casual17_D_0.baf"),
    textureAsset(&casualMeshes[2].textures[1], "Casual17_col.tga"),
    textureAsset(&casualMeshes[2].textures[2], "Casual17_nrm.tga"),
    textureAsset(&casualMeshes[2].textures[3], "Casual17_gma.tga"),

    meshAsset(&cityMesh, "thecity.bof"),
    textureAsset(&cityMesh.textures[1], "thecity_col.tga"),
    textureAsset(&cityMesh.textures[2], "no_nrm.jpg"),
    textureAsset(&cityMesh.textures[3], "pure_matte.jpg"),

    textureAsset(&logoTexture, "vemixLogo.jpg"),
    textureAsset(&bounceTexture, "bounce.jpg"),
    textureAsset(&creditsTexture, "credits.jpg"),

    AssetEntry{},
};
