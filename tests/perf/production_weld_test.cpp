// The fast normal weld gives the production's own meshes exactly what the plain pairwise walk
// gives them, with the positions as the processing step has them when it welds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/mesh_processing.h"
#include "support/gl_context.h"
#include "tests/assets/weld_reference.h"

class ProductionWeldTest : public GlTest {};

TEST_F(ProductionWeldTest, EveryWeldedMeshMatchesThePairwiseWalk)
{
    struct Case {
        const char* file;
        float scaleFirst; // 1: welded as loaded
    } cases[] = {
        {"balls.bof", 1.0f},
        {"Bigman2.bof", 1.0f},
        {"sky_ball.bof", 1.0f},
        {"Casual17_B_0.baf", 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Mesh mesh = {};
        ASSERT_NE(loadMesh(&mesh, (std::string(TEST_DATA_DIR) + "/" + c.file).c_str()), nullptr);
        if (c.scaleFirst != 1.0f)
            scaleMesh(&mesh, c.scaleFirst);
        size_t count = (size_t)(mesh.frameCount + 1) * mesh.vertexCount;
        std::vector<MeshVertex> reference(mesh.vertices, mesh.vertices + count);
        Mesh copy = mesh;
        copy.vertices = reference.data();

        weldMeshNormals(&mesh, 0.01f);
        weldMeshNormalsPairwise(&copy, 0.01f);
        size_t differing = 0;
        for (size_t i = 0; i < count; ++i)
            differing += std::memcmp(&mesh.vertices[i], &reference[i], sizeof(MeshVertex)) != 0;
        EXPECT_EQ(differing, 0u) << "of " << count << " vertices";
        freeMesh(&mesh);
    }
}
