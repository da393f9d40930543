// The generated data directory: every file the asset table names is there and loads.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <sys/stat.h>

#include "assets/shader.h"
#include "support/gl_context.h"

namespace {

// The asset table's specs, in table order.
const char* const ASSET_SPECS[] = {
    "placeholder.jpg", "base.vs|env.fs", "balls.bof", "test_col.tga", "no_nrm.jpg",
    "test_gma.tga", "bigman2_cage.bof", "Bigman2.bof", "Bigman2_col.jpg", "Bigman2_nrm.jpg",
    "Bigman2_gma.jpg", "PBR.vert|PBR_light.frag", "PBR.vert|PBR_fast.frag", "PBR.vert|PBR.frag",
    "post_uv.vert|sRGB.frag", "sky_ball.bof|ennis.jpg", "sky_ball.bof", "ennis.tga", "no_nrm.jpg",
    "pure_matte.jpg", "tv.baf", "tv_col.tga", "no_nrm.jpg", "tv_gma.tga", "Casual17_B_0.baf",
    "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", "Casual17_C_0.baf",
    "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", "Casual17_D_0.baf",
    "Casual17_col.tga", "Casual17_nrm.tga", "Casual17_gma.tga", "thecity.bof", "thecity_col.tga",
    "no_nrm.jpg", "pure_matte.jpg", "vemixLogo.jpg", "bounce.jpg", "credits.jpg",
};

std::string dataPath(const std::string& name) {
    return std::string(TEST_DATA_DIR) + "/" + name;
}

bool isShaderSpec(const std::string& spec) {
    size_t bar = spec.find('|');
    return bar != std::string::npos && spec.find(".bof") == std::string::npos;
}

} // namespace

TEST(ProductionData, SomeShaderShipsScrambled) {
    int scrambled = 0;
    for (std::string spec : ASSET_SPECS) {
        if (!isShaderSpec(spec)) continue;
        size_t bar = spec.find('|');
        for (const std::string& name : {spec.substr(0, bar), spec.substr(bar + 1)}) {
            std::string bytes = readWholeFile(dataPath(name));
            EXPECT_LT(bytes.size(), SHADER_SOURCE_SIZE) << name << " would be cut by the engine";
            if (!bytes.empty() && (unsigned char)bytes[0] == SHADER_SCRAMBLE_MARKER) ++scrambled;
        }
    }
    EXPECT_GT(scrambled, 0);
}

class ProductionShaders : public GlTest {};

TEST_F(ProductionShaders, EveryPairCompilesAndLinks) {
    for (std::string spec : ASSET_SPECS) {
        if (!isShaderSpec(spec)) continue;
        size_t bar = spec.find('|');
        std::string vertex = dataPath(spec.substr(0, bar));
        std::string fragment = dataPath(spec.substr(bar + 1));
        clearLog();
        ShaderProgram program = loadShaderProgram(vertex.c_str(), fragment.c_str(), 0);
        EXPECT_GT(program, 0) << spec << "\n" << readLog();
        GLint linked = 0;
        if (program > 0) glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << spec << "\n" << readLog();
        EXPECT_EQ(readLog().find("GL ERROR"), std::string::npos) << spec << "\n" << readLog();
        if (program > 0) glDeleteProgram(program);
    }
}
