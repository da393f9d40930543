// A glTF material as the engine's three texture maps, each an RGBA picture (row 0 at the top):
//   _col  rgb = base colour picture times base colour factor, in sRGB as the shaders decode it
//         (pow 2.2); written without alpha, which the engine reads as 0: no emission.
//   _nrm  the normal picture as it is (tangent space, green up the picture, as in glTF), with
//         the normal scale applied; only when the material has one.
//   _gma  r = 1 - roughness (gloss), g = metalness, b = occlusion, all linear: roughness and
//         metalness from the green and blue of the metallic-roughness picture times their
//         factors, occlusion from the red of the occlusion picture and its strength. Without
//         pictures the maps are one pixel of the factors.
#pragma once

#include <tiny_gltf.h> // Required for: tinygltf::Model

#include "content_files.h" // Required for: Image

struct MaterialMaps {
    Image colour;
    int hasNormal = 0;
    Image normal;
    Image gma;
};

// material -1 is glTF's default material. 1 on success.
int buildMaterialMaps(const tinygltf::Model& model, int material, MaterialMaps& maps);
