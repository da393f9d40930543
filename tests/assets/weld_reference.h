// The normal weld as a plain walk over every ordered pair of a frame, quadratic: the order
// the grid-based weld must reproduce bit for bit. Shared by the tests and the benchmark.
#pragma once

#include <cmath>

#include "assets/mesh.h"

inline void weldMeshNormalsPairwise(Mesh* mesh, float distance)
{
    const float d2 = distance * distance;
    for (uint32_t f = 0; f < mesh->frameCount; ++f) {
        MeshVertex* v = mesh->vertices + (std::size_t)f * mesh->vertexCount;
        for (uint32_t j = 0; j < mesh->vertexCount; ++j) {
            for (uint32_t k = 0; k < mesh->vertexCount; ++k) {
                if (k == j)
                    continue;
                float dx = v[j].position.x - v[k].position.x;
                float dy = v[j].position.y - v[k].position.y;
                float dz = v[j].position.z - v[k].position.z;
                if ((dx * dx + dy * dy) + dz * dz < d2) {
                    Vec3& n = v[j].normal;
                    n.x += v[k].normal.x;
                    n.y += v[k].normal.y;
                    n.z += v[k].normal.z;
                    float sq = (n.x * n.x + n.y * n.y) + n.z * n.z;
                    if (sq != 0.0f) {
                        float length = (float)std::sqrt((double)sq);
                        n.x /= length;
                        n.y /= length;
                        n.z /= length;
                    }
                    v[k].normal = n;
                }
            }
        }
    }
}
